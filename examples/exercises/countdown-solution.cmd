A 100
load dx, 0
ifeq cx, dx, 010D
put cx
sub cx, 1
goto 0103
halt

U 100
