# 1 push k, 2 add, 3 sub, 4 mul, 5 mod, 6 dup, 7 load r, 8 store r,
# 9 jump-if-not-zero to, 10 swap, 0 halt


def main():
    n = 250000
    code = [1, n, 8, 1, 1, 0, 8, 2,
            7, 2, 1, 31, 4, 7, 1, 2, 1, 1000003, 5, 8, 2,
            7, 1, 1, 1, 3, 6, 8, 1, 9, 9,
            7, 2, 1, 7, 10, 3, 0]
    regs = [0, 0]
    stack = [0] * 16
    sp = -1
    pc = 0
    while True:
        op = code[pc]
        pc += 1
        if op == 1:
            sp += 1
            stack[sp] = code[pc]
            pc += 1
        elif op == 2:
            sp -= 1
            stack[sp] = stack[sp] + stack[sp + 1]
        elif op == 3:
            sp -= 1
            stack[sp] = stack[sp] - stack[sp + 1]
        elif op == 4:
            sp -= 1
            stack[sp] = stack[sp] * stack[sp + 1]
        elif op == 5:
            sp -= 1
            stack[sp] = stack[sp] % stack[sp + 1]
        elif op == 6:
            sp += 1
            stack[sp] = stack[sp - 1]
        elif op == 7:
            sp += 1
            stack[sp] = regs[code[pc] - 1]
            pc += 1
        elif op == 8:
            regs[code[pc] - 1] = stack[sp]
            sp -= 1
            pc += 1
        elif op == 9:
            if stack[sp] == 0:
                pc += 1
            else:
                pc = code[pc] - 1
            sp -= 1
        elif op == 10:
            stack[sp], stack[sp - 1] = stack[sp - 1], stack[sp]
        elif op == 0:
            break
    print(stack[sp])


main()
