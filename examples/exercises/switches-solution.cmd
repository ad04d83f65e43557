A 100
load ax, [FFF8]
store ax, [FFE0]
load bx, 1
sub bx, ax
store bx, [FFE8]
load ax, [FFFA]
store ax, [FFE2]
load bx, 1
sub bx, ax
store bx, [FFEA]
load ax, [FFFC]
store ax, [FFE4]
load bx, 1
sub bx, ax
store bx, [FFEC]
load ax, [FFFE]
store ax, [FFE6]
load bx, 1
sub bx, ax
store bx, [FFEE]
halt

U 100
