# A method that updates a field (the plain way of cliff_method.xeb).
class Account:
    def __init__(self, balance):
        self.balance = balance
        self.rate = 2

    def deposit(self, amount):
        self.balance = self.balance + (amount * self.rate)


accounts = [Account(i) for i in range(1, 101)]
for _ in range(70000):
    for a in accounts:
        a.deposit(3)
print(sum(a.balance for a in accounts))
