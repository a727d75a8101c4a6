#pragma once

// The ranges the console's fields accept, in pulses and pulses per second as the controller
// counts. The form's data exchange checks them, and so does the reading of the settings file,
// which restores the fields the operator used last.

namespace KorvoFields {

struct Range {
    int min;
    int max;
};

constexpr Range kInitialSpeed{0, 999};
constexpr Range kAcceleration{0, 999};
constexpr Range kDrivingSpeed{1, 16000};
constexpr Range kPulse{0, 9999999};
// What the Input position dialog accepts for the controller's position counter.
constexpr Range kPosition{-9999999, 9999999};
// The pulse count of a continuous jog: the longest move the controller takes in one command.
constexpr int kContinuousPulses = 9999999;

} // namespace KorvoFields
