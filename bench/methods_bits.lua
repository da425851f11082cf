-- Method calls on objects with integer bit operations: the twin of
-- methods_bits.xeb.
local MASK = 0x7FFFFFFF

local Mixer = {}
Mixer.__index = Mixer
function Mixer.new() return setmetatable({state = 1}, Mixer) end
function Mixer:mix(n)
  self.state = self.state ~ n
  self.state = (self.state ~ (self.state << 13)) & MASK
  self.state = self.state ~ (self.state >> 17)
  self.state = (self.state ~ (self.state << 5)) & MASK
end

local Detector = {}
Detector.__index = Detector
function Detector.new() return setmetatable({window = 0, hits = 0}, Detector) end
function Detector:feed(bit)
  self.window = ((self.window << 1) | bit) & 15
  if self.window == 11 then self.hits = self.hits + 1 end
end

local mixer, detector = Mixer.new(), Detector.new()
for i = 1, 5000000 do
  mixer:mix(i)
  local bit = (mixer.state >> 11) & 1
  if i & 3 == 0 then bit = bit ~ ((i >> 2) & 1) end
  detector:feed(bit)
end
print(mixer.state .. " " .. detector.hits)
