#pragma once

#include <QString>

// What the guardians of consoles that ended before this one did, one line each, taken from the
// operator's notice file (plain/OperatorNotices.h), which is removed: each is shown once. Empty
// when there is none.
QString TakeGuardianNotices();
