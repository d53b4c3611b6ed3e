#pragma once
// Constant tables that name the six sides of a device, and the hook through which the
// core builds its process-wide start-up tables once before any work starts.
#include <array>
#include <map>
#include <string>

// Side order used throughout the system: rear, front, west, east, south, north.
inline const std::array<std::string, 6> SideNames = {"rear", "front", "west", "east", "south", "north"};
inline const std::map<std::string, int> SideIndex = {{"rear", 0}, {"front", 1}, {"west", 2},
                                                     {"east", 3}, {"south", 4}, {"north", 5}};
// Coordinate plane in which each side lies, by side index.
inline const std::array<std::string, 6> SidePlaneNames = {"XY", "XY", "ZY", "ZY", "ZX", "ZX"};

// Registers the builder of the texture ray-path table; hvcore fills the slot, the front
// ends leave it empty.
void SetPathTableBuilder(void (*builder)());
// Runs a registered builder once; later calls, and calls with no builder, do nothing.
void BuildStartupTables();
