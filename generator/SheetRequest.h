// One sheet as asked for: what the window's controls or the command line's
// options say about it, read and checked once, before anything is drawn.
// The window and the command line each fill one (ReadSheetRequest) and hand
// it to the generator (SpriteSheetGenerator.h).
//
// "Explosion scale", the two populations and the smoke list are read by the
// model when it is built for the sheet (TExplosion::Init), from the lists
// the request names (Lists), with the messages of their rows.
#pragma once

#include "generator/SheetContext.h"
#include "lighting/SmokeLighting.h"
#include "settings/GridSizes.h"
#include "settings/ParameterLists.h"
#include "settings/SheetOptions.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <optional>

struct TSheetRequest {
    // The lists the model reads its values from and the frame data lists;
    // they must not change until the sheet is written.
    const TParameterLists* Lists = nullptr;
    int32_t Type = etExplosion;  // TParameterLists::TypeIndex, checked by the model
    // Whether "Gridsize" was read (the earlier checks passed), and its row
    // when it names one; the window's preview follows it either way.
    bool GridChecked = false;
    const TGridSize* Grid = nullptr;
    // Size, cells and flip, with the choices' clipping and margin.
    TSheetLayout Layout;
    TSheetChoices Choices;
    TParticleTextureNames Textures;
    // The seed the random numbers start from for this sheet; without one
    // they go on from where they are.
    std::optional<uint64_t> Seed;
};

// Reads the request from the lists and the texture names, in the order the
// user learns of problems: both particle textures present in AContext's
// registry (a name that is a path is loaded), "Gridsize", "Texturesize"
// (within AContext's largest texture, MaxSheetSize and the memory at hand),
// then the sheet choices and the margin they leave. The first problem is
// shown through the message sink and false returned; ARequest holds what
// was read until then. Raises EConvertError when "Texturesize" is not an
// integer.
bool ReadSheetRequest(const TParameterLists& ALists, const TParticleTextureNames& ATextures,
                      const TSheetContext& AContext, TSheetRequest& ARequest);

// The time step the model advances by per frame: the grid's for the
// "Explosion" type; the other types run one unit of time over the sheet.
float ModelTimeStep(const TSheetRequest& ARequest);

// Memory the request's sheet needs while it is made, beyond what the
// program holds when it asks: one figure for the whole request (the
// surface, the read-back, the files, the lighting, the motion vectors),
// close to what a run of kerbloom-cli uses at its peak. The window's
// preview texture of the sheet comes on top (about 5 bytes a pixel).
// Needs the layout's size and the choices.
uint64_t SheetMemoryNeed(const TSheetRequest& ARequest);

// Bytes the request's files take on the disk at the least, for refusing
// before drawing a set that cannot fit however well it compresses: a floor,
// not an estimate, so that nothing that would fit is refused. A set that
// passes may still fill the disk; its write then fails whole. Needs the
// layout's size and cells and the choices.
uint64_t SheetDiskNeed(const TSheetRequest& ARequest);

// The message (ending "No explosion texture generated...") when the
// request's files need more than AFreeBytes on the disk of AFolder, where
// they go; else empty.
std::string SheetDiskSpaceProblem(const TSheetRequest& ARequest, const std::string& AFolder, uint64_t AFreeBytes);

// What the lighting makes for the request: the lit smoke of the smoky type
// and the maps its choices ask for (the lightmaps' alpha channel of the lbf
// map is the emission). The memory check and the drawing both ask here.
TLitOutputs LitOutputsOf(const TSheetRequest& ARequest);
