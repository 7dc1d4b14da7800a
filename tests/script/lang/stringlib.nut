// String library: format, strip, lstrip, rstrip and split
print(format("%5.2f|", 3.14159) + "\n")
print(format("%d %x %X %o", 2.9, 255, 255, 8) + "\n")
print(format("%s-%s", "a", "b") + " " + format("100%%") + "\n")
print(format("%05d|%-4d|%+d", 42, 7, 3) + "\n")
print(format("%c%c", 72, 105) + " " + format("%.3f", 2) + " " + format("%i", -12) + "\n")
print(format("no conversions") + " " + format("%s", "extra", "ignored") + "\n")
try { format("%d") } catch (e) { print(e + "\n") }
try { format("%d", "x") } catch (e) { print(e + "\n") }
try { format("%f", "x") } catch (e) { print(e + "\n") }
try { format("%s", 1) } catch (e) { print(e + "\n") }
try { format("%ld", 1) } catch (e) { print(e + "\n") }
try { format("%100d", 1) } catch (e) { print(e + "\n") }
try { format("%1.100f", 1) } catch (e) { print(e + "\n") }

print("[" + strip("  a b  ") + "][" + lstrip("  a b  ") + "][" + rstrip("  a b  ") + "][" + strip(" \t\n ") + "]\n")
print("[" + rstrip("x   ") + "][" + strip("\tx\r\n") + "]\n")

function join(arr) {
  local s = ""
  foreach (i, v in arr) s += (i ? "|" : "") + v
  return s + " (" + arr.len() + ")"
}
print(join(split("a,,b,", ",")) + "\n")
print(join(split("a,b;c", ",;")) + "\n")
print(join(split(",,,", ",")) + "\n")
print(join(split("one two  three", " ")) + "\n")
try { split("x", "") } catch (e) { print(e + "\n") }
