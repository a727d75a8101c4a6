#pragma once

class QString;
class QWidget;

// A message for the operator that holds nothing up: a box over the owner, titled with the
// application's name, that the operator closes when read. Whatever runs goes on meanwhile, and
// the box takes neither the focus nor the mouse from the owner.
void ShowNotice(QWidget* owner, const QString& text);
