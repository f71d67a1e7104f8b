/*
 * Defines the one table that the kgl wrappers call through.
 */
#include "gl/glEntryPoints.h"

TGlEntryPoints GlEntryPoints;
