// Builds a 1 MB string from 65536 pieces of 16 bytes by pairwise concatenation (each level copies
// 1 MB once; appending piece by piece would copy quadratically). Expected checksum: 1048576 3465460
local parts = []
for (local i = 0; i < 65536; i++) parts.append("abcdefghijklmno" + (i % 10))
while (parts.len() > 1) {
  local merged = []
  for (local i = 0; i < parts.len(); i += 2) merged.append(parts[i] + parts[i + 1])
  parts = merged
}
local s = parts[0]
local sum = 0
for (local i = 0; i < s.len(); i += 4096) sum += s[i]
for (local i = 15; i < s.len(); i += 16) sum += s[i]
print(s.len() + " " + sum + "\n")
