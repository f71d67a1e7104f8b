// Sampling a frame list's textures from the nearest mipmap level, bilinearly
// within it, instead of blending two levels, for as long as a scope lives.
//
// The smoky type's puffs cover several times the area of the other types'
// particles, and a software rasteriser pays for every texel fetch: one level
// is half the fetches of two. Its puffs are soft and noisy enough that the
// step between levels does not show. The Explosion and Fireball types keep
// their trilinear sampling, and so their pixels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TTextureManager;

class TNearestMipmapScope {
public:
    // Switches every texture of ARegistry among ATextures (registry names,
    // as a frame list holds them) to the nearest level; AActive false does
    // nothing. Needs a current GL context sharing the registry's textures,
    // now and when the scope ends; the registry must outlive the scope.
    TNearestMipmapScope(const std::vector<std::string>& ATextures, bool AActive, TTextureManager& ARegistry);
    // Gives each texture back the minifying filter it had.
    ~TNearestMipmapScope();

    TNearestMipmapScope(const TNearestMipmapScope&) = delete;
    TNearestMipmapScope& operator=(const TNearestMipmapScope&) = delete;

private:
    TTextureManager& Registry;
    std::vector<std::pair<std::string, int32_t>> Saved;  // name, filter before
};
