local words, found, size = 0, 0, 0
for i = 1, 250000 do
  local line = "item " .. i .. ": the quick brown fox jumps over " .. (i * 7 % 1000) .. " lazy dogs"
  local loud = line:upper():gsub("O", "0")
  for _ in loud:gmatch("[^ ]+") do words = words + 1 end
  if loud:find("F0X JUMPS 0VER 7", 1, true) then found = found + 1 end
  size = size + #loud
end
print(words, found, size)
