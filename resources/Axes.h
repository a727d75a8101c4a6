#pragma once

// The controller's axes, by index: the letter that names each one in every command. The console's
// axis list, its command texts, the guardian, the simulated controller and the tests all take
// them from here; a controller with a third axis is one more letter. Plain C++ with no Qt, so
// that the guardian, which must not need Qt, takes them too.
namespace KorvoAxes {

constexpr char kLetters[] = "XY";
constexpr int kCount = int(sizeof kLetters) - 1;

// The index of the axis the letter names, or -1: upper case only, as the controller reads it.
constexpr int IndexOf(char letter)
{
    for (int i = 0; i < kCount; ++i) {
        if (kLetters[i] == letter)
            return i;
    }
    return -1;
}

constexpr bool IsAxisLetter(char letter)
{
    return IndexOf(letter) >= 0;
}

} // namespace KorvoAxes
