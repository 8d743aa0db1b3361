-- 1 push k, 2 add, 3 sub, 4 mul, 5 mod, 6 dup, 7 load r, 8 store r,
-- 9 jump-if-not-zero to, 10 swap, 0 halt
local n = 250000
local code = {1, n, 8, 1, 1, 0, 8, 2,
  7, 2, 1, 31, 4, 7, 1, 2, 1, 1000003, 5, 8, 2,
  7, 1, 1, 1, 3, 6, 8, 1, 9, 9,
  7, 2, 1, 7, 10, 3, 0}
local regs = {0, 0}
local stack = {}
for i = 1, 16 do stack[i] = 0 end
local sp, pc = 0, 1
while true do
  local op = code[pc]
  pc = pc + 1
  if op == 1 then
    sp = sp + 1; stack[sp] = code[pc]; pc = pc + 1
  elseif op == 2 then
    sp = sp - 1; stack[sp] = stack[sp] + stack[sp + 1]
  elseif op == 3 then
    sp = sp - 1; stack[sp] = stack[sp] - stack[sp + 1]
  elseif op == 4 then
    sp = sp - 1; stack[sp] = stack[sp] * stack[sp + 1]
  elseif op == 5 then
    sp = sp - 1; stack[sp] = stack[sp] % stack[sp + 1]
  elseif op == 6 then
    sp = sp + 1; stack[sp] = stack[sp - 1]
  elseif op == 7 then
    sp = sp + 1; stack[sp] = regs[code[pc]]; pc = pc + 1
  elseif op == 8 then
    regs[code[pc]] = stack[sp]; sp = sp - 1; pc = pc + 1
  elseif op == 9 then
    if stack[sp] == 0 then pc = pc + 1 else pc = code[pc] end
    sp = sp - 1
  elseif op == 10 then
    stack[sp], stack[sp - 1] = stack[sp - 1], stack[sp]
  elseif op == 0 then
    break
  end
end
print(stack[sp])
