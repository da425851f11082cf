-- A method that updates a field (the plain way of cliff_method.xeb).
local Account = {}
Account.__index = Account

function Account.new(balance)
  return setmetatable({balance = balance, rate = 2}, Account)
end

function Account:deposit(amount)
  self.balance = self.balance + (amount * self.rate)
end

local accounts = {}
for i = 1, 100 do accounts[i] = Account.new(i) end
for _ = 1, 70000 do
  for _, a in ipairs(accounts) do a:deposit(3) end
end
local total = 0
for _, a in ipairs(accounts) do total = total + a.balance end
print(total)
