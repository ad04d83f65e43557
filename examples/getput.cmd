A 100
get ax
get bx
add ax, bx
put ax
store ax, [0200]
halt

G 100
1234
0FFF
D 200
