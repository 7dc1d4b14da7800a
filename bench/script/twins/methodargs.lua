-- Method calls on class instances: methods of several arguments that return values and call other methods
-- of self.
local Account = {}
Account.__index = Account
function Account.new(b) return setmetatable({balance = b, rate = 3}, Account) end
function Account:fee(amount, pct) return amount * pct // 100 end
function Account:clamp(v, lo, hi) if v < lo then return lo elseif v > hi then return hi end return v end
function Account:deposit(amount, times, bonus)
  self.balance = self:clamp(self.balance + amount * times + bonus - self:fee(amount, self.rate), 0, 1000000)
  return self.balance
end
function Account:settle(a, b, cap) self.balance = self:clamp(self.balance + a - b, 0, cap); return self.balance & 255 end
local acc, other = Account.new(500), Account.new(100)
local sum = 0
for i = 0, 1199999 do
  sum = sum + acc:deposit(i & 63, 2, 1) + other:settle(i & 7, 3, 50000)
  sum = sum + acc:settle(0, i & 63, 900000)
  sum = sum & 0xFFFFFF
end
print(sum .. " " .. acc.balance .. " " .. other.balance)
