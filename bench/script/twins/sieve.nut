// Sieve of Eratosthenes on an array of booleans built by append, read by index in the inner loops.
function sieve(n) {
  local flags = []
  for (local i = 0; i <= n; i++) flags.append(true)
  flags[0] = false
  flags[1] = false
  for (local i = 2; i * i <= n; i++)
    if (flags[i])
      for (local j = i * i; j <= n; j += i) flags[j] = false
  local count = 0
  for (local i = 0; i < flags.len(); i++)
    if (flags[i]) count++
  return count
}

local total = 0
for (local r = 0; r < 10; r++) total += sieve(300000)
print(total + "\n")
