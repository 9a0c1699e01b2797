#pragma once
#include <vector>

// The game's window icon, drawn at start-up rather than shipped as a file:
// a frosted disc with a pale ring, RGBA rows top down.
std::vector<unsigned char> makeGameIcon(int size);
