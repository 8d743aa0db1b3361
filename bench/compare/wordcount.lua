local syllables = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po"}
local seed, words = 7, {}
for i = 1, 400000 do
  seed = (seed * 8121 + 28411) % 134456
  local w, k = "", seed // 16
  for _ = 1, seed % 4 + 1 do
    w = w .. syllables[k % 10 + 1]
    k = k // 10
  end
  words[i] = w
end
local text = table.concat(words, " ")

local counts, distinct, top = {}, 0, 0
for w in text:gmatch("[^ ]+") do
  local c = counts[w]
  if not c then distinct = distinct + 1 end
  counts[w] = (c or 0) + 1
end
for _, c in pairs(counts) do
  if c > top then top = c end
end
print(distinct, top, counts["kalo"])
