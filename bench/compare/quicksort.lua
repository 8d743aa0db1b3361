local function quicksort(a, lo, hi)
  while lo < hi do
    local pivot = a[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i, j = i + 1, j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(a, lo, j)
      lo = i
    else
      quicksort(a, i, hi)
      hi = j
    end
  end
end

local n, seed, a = 300000, 42, {}
for i = 1, n do
  seed = (seed * 8121 + 28411) % 134456
  a[i] = seed
end
quicksort(a, 1, n)
local ordered = true
for i = 1, n - 1 do
  if a[i] > a[i + 1] then ordered = false break end
end
print(ordered and "ordered" or "unordered", a[1], a[n // 2 + 1], a[n])
