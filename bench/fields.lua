-- A loop over a block of objects updating their fields: the twin of fields.xeb.
local particles = {}
for i = 1, 1000 do
  particles[i] = {x = i * 1.0, y = 100.0 + i % 7, vx = (i % 5) * 0.5 - 1.0, vy = 0.0, bounces = 0}
end
for _ = 1, 7000 do
  for _, p in ipairs(particles) do
    p.vy = p.vy - 0.5
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.y < 0.0 then
      p.y = 0.0 - p.y
      p.vy = 0.0 - (p.vy * 0.9)
      p.bounces = p.bounces + 1
    end
  end
end
local bounces, sx = 0, 0.0
for _, p in ipairs(particles) do
  bounces = bounces + p.bounces
  sx = sx + p.x
end
print(bounces, math.floor(sx + 0.5))
