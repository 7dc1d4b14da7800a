// Bitwise operators and shifts: integer only, shift counts use the low five bits
print((12 & 10) + " " + (12 | 10) + " " + (12 ^ 10) + "\n")
print((~0) + " " + (~5) + "\n")
print((1 << 4) + " " + (1 << 31) + " " + (1 << 33) + " " + (256 >> 36) + "\n")
print((-8 >> 1) + " " + (-8 >>> 28) + " " + (-1 >>> 0) + " " + (0x80000000 >> 31) + "\n")
print((0xff & 0x0f) + " " + (0xF0 | 0x0F) + "\n")

// precedence: & binds tighter than ^, ^ tighter than |; shifts are looser than + and tighter than <
print((1 | 2 ^ 3 & 4) + " " + (1 + 1 << 2) + " " + (1 << 2 < 5) + "\n")

// comparison binds tighter than &, so this is 6 & (3 == 3)
try { print((6 & 3 == 3) + "\n") } catch (e) { print(e + "\n") }
try { print((1.5 | 1) + "\n") } catch (e) { print(e + "\n") }
try { print((1 << "2") + "\n") } catch (e) { print(e + "\n") }
try { print((~2.0) + "\n") } catch (e) { print(e + "\n") }
