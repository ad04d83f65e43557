A 100
load ax, [FFF8]
store ax, [FFE0]
load ax, [FFFA]
store ax, [FFE2]
load ax, [FFFC]
store ax, [FFE4]
load ax, [FFFE]
store ax, [FFE6]
goto 0100

G 100
