// The 16x16 pictures of the window's three glyph buttons, drawn in code so
// that no image file has to ship with the program.
#pragma once

#include <QIcon>

// An opened folder holding a soft particle: "load base particle texture".
QIcon BaseTextureGlyph();

// An opened folder holding a small four-pointed spark: "load spark texture".
QIcon SparkTextureGlyph();

// A burst of orange rays around a yellow core: "generate".
QIcon GenerateGlyph();
