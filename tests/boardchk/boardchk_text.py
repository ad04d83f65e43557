"""BOARDCHK's screens as bytes in the PC character set, written out from the dialogue's
description, for the end-to-end driver."""

ECHO = b"\r\n"  # the echo of ENTER at each prompt
USAGE = (b"\aUsage: BOARDCHK lpt1:\r\n       BOARDCHK lpt2:\r\n    or BOARDCHK lpt3:\r\n")
NO_ADAPTER = (b"There does not seem to be a parallel port adapter card installed for\r\n"
              b"the print port you've specified.  Please check yourhardware and try again.\r\n")
REVERSED = (b"The switch seems to be working, but you've set the switches in their opposite\r\n"
            b"positions.  Please reverse the switches and try again or press CTRL-C to quit.\r\n\n")
NOT_SET = (b"The switches do not seem to be set properly.\r\n"
           b"Please reset them and try again or press CTRL-C to abort.\r\n\n")
FINE = (b"The circuit seems to be working fine\r\n"
        b"you may now proceed with the laboratory exercises.\r\n\n\n")
INPUT_ENDED = b"\r\nInput ended before the test was complete.\r\n"


def led_picture(n):
    def row(leds):
        return b"".join(b" (*)" if led == n else b" ( )" for led in leds)
    return (row(range(7, 3, -1)) + b"  Testing LED #" + str(n).encode() +
            b", verify that it is on.\r\n" +
            row(range(3, -1, -1)) + b"  Hit ENTER if it is, CTRL-C if not.\r\n")


def switch_picture(s):
    dark, light = b"\xb2", b"\xb0"

    def row(closed_shade, open_shade):
        return (b"\xb3" + b"".join(b" " + (closed_shade if sw == s else open_shade)
                                   for sw in (3, 2, 1, 0)) + b" \xb3")
    return (b"\xda" + b"\xc4" * 9 + b"\xbf   Testing switch " + bytes([65 + s]) +
            b".  Please put the switch\r\n" +
            row(dark, light) + b"   in the closed position (ON).\r\n" +
            row(light, dark) + b"   Press ENTER when the switches are in\r\n" +
            b"\xc0" + b"\xc4" * 9 + b"\xd9   this configuration.\r\n\n")


def all_led_steps():
    return b"".join(led_picture(n) + ECHO for n in range(8))
