# The controller's axes, by index: the letter that names each one in every command. The console's
# axis list, its command texts, the guardian, the simulated controller, the manual pages and the
# tests take them from here, through the configured header resources/axes.h; a controller with a
# third axis is one more letter.
set(KORVO_AXIS_LETTERS XY)

# The choice of one axis as the manual pages write it: "X|Y" in a synopsis, "X or Y" in prose.
string(REGEX REPLACE "(.)" "\\1|" KORVO_AXIS_CHOICES "${KORVO_AXIS_LETTERS}")
string(REGEX REPLACE "\\|$" "" KORVO_AXIS_CHOICES "${KORVO_AXIS_CHOICES}")
string(REGEX REPLACE "\\|([^|]*)$" " or \\1" KORVO_AXIS_CHOICE_TEXT "${KORVO_AXIS_CHOICES}")
string(REPLACE "|" ", " KORVO_AXIS_CHOICE_TEXT "${KORVO_AXIS_CHOICE_TEXT}")

# How many axes, as the summary, the package's description, the manual pages, the AppStream text
# and --help write it ("a two-axis controller"); tests/packaging holds the README and
# the operator's guide to it.
string(LENGTH "${KORVO_AXIS_LETTERS}" KORVO_AXIS_COUNT)
set(count_words one two three four five six seven eight nine)
math(EXPR count_index "${KORVO_AXIS_COUNT} - 1")
list(GET count_words ${count_index} KORVO_AXIS_COUNT_WORD)
