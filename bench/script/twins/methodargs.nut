// Method calls on class instances: methods of several arguments that return values and call other methods
// of this.
class Account {
  balance = 0
  rate = 3
  constructor(b) { balance = b }
  function fee(amount, pct) { return amount * pct / 100 }
  function clamp(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v) }
  function deposit(amount, times, bonus) {
    balance = clamp(balance + amount * times + bonus - fee(amount, rate), 0, 1000000)
    return balance
  }
  function settle(a, b, cap) { balance = clamp(balance + a - b, 0, cap); return balance & 255 }
}
local acc = Account(500), other = Account(100)
local sum = 0
for (local i = 0; i < 1200000; i++) {
  sum += acc.deposit(i & 63, 2, 1) + other.settle(i & 7, 3, 50000)
  sum += acc.settle(0, i & 63, 900000)
  sum = sum & 0xFFFFFF
}
print(sum + " " + acc.balance + " " + other.balance + "\n")
