// Palette generation: an optimised colour map of at most n entries for an RGB image.
//
// Every 4th pixel of every 4th row (counted from each block's top-left corner) goes into an
// octree over the 8 bits of each component; whenever the tree has more than n - 1 leaves, the
// deepest node with two or more children is merged into a leaf. Each remaining leaf gets the
// average colour of the samples that reached it. Entry 0 is always black, the leaves follow.
#pragma once

#include <cstdint>

#include "grx.h"
#include "source/grx/frame/status.h"

namespace grx {

class Image;

class PaletteGenerator {
public:
    PaletteGenerator(Image* image, std::int16_t requested, std::int16_t capacity, Status* status);
    virtual ~PaletteGenerator();
    PaletteGenerator(const PaletteGenerator&) = delete;
    PaletteGenerator& operator=(const PaletteGenerator&) = delete;
    // Fills the palette; *n receives the number of entries in use, entry 0 included.
    virtual Status generate(std::int16_t* n) = 0;
    // Copies min(capacity, n) entries.
    Status copy(ColorEntry* destination, std::int16_t n) const;

    Image* image;
    std::int16_t requested;
    std::int16_t capacity;
    ColorEntry* palette = nullptr;  // capacity entries, owned
};

struct OctreeNode;

class OctreePaletteGenerator : public PaletteGenerator {
public:
    OctreePaletteGenerator(Image* image, std::int16_t requested, Status* status);
    ~OctreePaletteGenerator() override;
    // GRX_ERR_PIXEL_TYPE for an image that is not RGB; GRX_ERR_MEMORY when a node cannot be
    // made. A request of 1 (or less) leaves black alone: n = 1.
    Status generate(std::int16_t* n) override;

    std::uint16_t leafCount = 0;
    std::uint16_t reduceLevel = 7;
    std::uint16_t leafLevel = 8;
    OctreeNode* root = nullptr;
    OctreeNode* reducible[8] = {};
    std::uint16_t nodeCount = 0;
    std::uint16_t peakNodeCount = 0;

private:
    Status insert(OctreeNode** slot, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint16_t level);
    // False when no node can be merged.
    bool mergeOnce();
    void freeTree(OctreeNode* node, std::uint16_t* leaves);
    void number(OctreeNode* node, std::int16_t* index);
};

// The optimised map of an RGB image into entries (which holds *n entries); *n of 0 or less or
// above 256 asks for 256, and receives the number of entries in use.
Status optimizedColormap(Image* image, ColorEntry* entries, std::int16_t* n);

}  // namespace grx
