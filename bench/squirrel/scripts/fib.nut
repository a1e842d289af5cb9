// Recursive calls of a global function: fib(33).
function fib(n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
print(fib(33) + "\n");
