# The serial ports the console offers, by number: the Commport list's entries, the port map's
# range, the help text, the manual page and every message that names the range take them from
# here, through the configured header resources/serialports.h.
set(KORVO_FIRST_PORT 1)
set(KORVO_LAST_PORT 5)
