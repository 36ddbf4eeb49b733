/*
 * Chooses a palette for an RGB image by octree colour quantization. optimizedColormap creates a
 * generator, runs generate and copies the result out. generate locks the image's blocks in turn,
 * passes a sample of their pixels to insert and calls mergeOnce when the tree has too many leaves;
 * number then turns the remaining leaves into palette entries. insert and mergeOnce share
 * leafLevel, reduceLevel, leafCount and the reducible lists, which have to stay in step.
 */
#include "source/grx/model/genpal.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/kernel/memory.h"
#include "source/grx/frame/globalnew.h"
#include "source/grx/model/cache.h"
#include "source/grx/model/image.h"
#include "source/grx/model/pixelarray.h"

namespace grx {

static constexpr const char* kModule = "genpal";

// A cube of colour space, halved along each axis with every level down. The count and sums cover
// the samples that passed through the node, not just those that ended in it, so an inner node can
// become a leaf without adding up its children. next links the nodes of one level that can be
// merged.
struct OctreeNode {
    std::uint16_t isLeaf = 0;
    std::uint16_t level = 0;
    std::uint16_t paletteIndex = 0;
    std::uint16_t childCount = 0;
    std::uint32_t pixelCount = 0;
    std::uint32_t sumRed = 0, sumGreen = 0, sumBlue = 0;
    OctreeNode* next = nullptr;
    OctreeNode* children[8] = {};
};

namespace {
constexpr std::int16_t kOctreeCapacity = 256;
constexpr int kSampleStep = 4;
}  // namespace

PaletteGenerator::PaletteGenerator(Image* image_, std::int16_t requested_, std::int16_t capacity_, Status* status)
    : image(image_), requested(requested_), capacity(capacity_) {
    *status = 0;
    if (capacity > 0) {
        palette = static_cast<ColorEntry*>(plat::GlobalAlloc(static_cast<std::size_t>(capacity) * sizeof(ColorEntry)));
        if (!palette) *status = GRX_FAIL(GRX_ERR_MEMORY);
    }
}

PaletteGenerator::~PaletteGenerator() { plat::GlobalFree(palette); }

Status PaletteGenerator::copy(ColorEntry* destination, std::int16_t n) const {
    const std::int16_t count = std::min(capacity, n);
    if (palette && count > 0) std::memcpy(destination, palette, static_cast<std::size_t>(count) * sizeof(ColorEntry));
    return 0;
}

OctreePaletteGenerator::OctreePaletteGenerator(Image* image_, std::int16_t requested_, Status* status)
    : PaletteGenerator(image_, requested_, kOctreeCapacity, status) {}

OctreePaletteGenerator::~OctreePaletteGenerator() {
    std::uint16_t leaves = 0;
    freeTree(root, &leaves);
}

// Frees children before their parent and adds the number of leaves freed to *leaves, which
// mergeOnce needs to correct leafCount. The caller must clear its own pointer to the node.
void OctreePaletteGenerator::freeTree(OctreeNode* node, std::uint16_t* leaves) {
    if (!node) return;
    for (OctreeNode*& child : node->children) {
        freeTree(child, leaves);
        child = nullptr;
    }
    if (node->isLeaf) ++*leaves;
    globalDelete(node);
    --nodeCount;
}

Status OctreePaletteGenerator::insert(OctreeNode** slot, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint16_t level) {
    for (;;) {
        OctreeNode* node = *slot;
        if (!node) {
            node = globalNew<OctreeNode>();
            // A lost sample is a lost colour: the generation fails rather than carrying on.
            if (!node) return GRX_FAIL(GRX_ERR_MEMORY);
            *slot = node;
            peakNodeCount = std::max(peakNodeCount, ++nodeCount);
            node->level = level;
            if (level >= leafLevel) {
                node->isLeaf = 1;
                ++leafCount;
            }
        }
        ++node->pixelCount;
        node->sumRed += r;
        node->sumGreen += g;
        node->sumBlue += b;
        // A node at leafLevel may still be an inner one, made before a merge raised the leaf
        // boundary. It has a single leaf beneath it, so stopping here keeps leafCount right.
        if (node->isLeaf || leafLevel <= level) return 0;
        // Each level uses one bit of each component, the highest first. For (200, 100, 50) level 0
        // takes bits 1, 0, 0 and goes to child 4; level 1 takes 1, 1, 0 and goes to child 6.
        const int shift = 7 - level;
        const int child = ((r >> shift) & 1) * 4 + ((g >> shift) & 1) * 2 + ((b >> shift) & 1);
        // A node is listed once, when it gets its second child. Merging a node with one child
        // would not lower the leaf count.
        if (!node->children[child] && ++node->childCount == 2) {
            node->next = reducible[level];
            reducible[level] = node;
        }
        slot = &node->children[child];
        ++level;
    }
}

// Turns the most recently listed node of the deepest non-empty level into a leaf and answers false
// when no node can be merged. Each merge removes at least one leaf, since listed nodes have two or
// more children.
bool OctreePaletteGenerator::mergeOnce() {
    int level = reduceLevel;
    while (level >= 0 && !reducible[level]) --level;
    if (level < 0) return false;
    OctreeNode* node = reducible[level];
    reducible[level] = node->next;
    node->next = nullptr;
    // No list deeper than this node holds anything, so its subtrees are in no list.
    std::uint16_t leaves = 0;
    for (OctreeNode*& child : node->children) {
        freeTree(child, &leaves);
        child = nullptr;
    }
    node->isLeaf = 1;
    // The subtree's leaves go and the node itself becomes one: with 10 leaves in the tree and 3
    // below the node, 8 remain.
    leafCount = static_cast<std::uint16_t>(leafCount - leaves + 1);
    // All deeper lists are empty now. Lowering leafLevel to just below this node keeps insert from
    // growing branches down there again, so those lists stay empty.
    if (node->level < reduceLevel) {
        reduceLevel = node->level;
        leafLevel = static_cast<std::uint16_t>(node->level + 1);
    }
    return true;
}

void OctreePaletteGenerator::number(OctreeNode* node, std::int16_t* index) {
    if (!node) return;
    // Inner nodes at leafLevel count as leaves too, because samples inserted after the boundary
    // moved stopped there and their children lack them.
    if (node->isLeaf || node->level == leafLevel) {
        if (*index < capacity) {
            const std::uint32_t n = node->pixelCount ? node->pixelCount : 1;
            ColorEntry& e = palette[*index];
            // The mean is truncated to 8 bits and then widened to 16: a sum of 301 over 2 samples
            // gives 150, stored as 38550.
            e.red = static_cast<std::uint16_t>(node->sumRed / n * 257);
            e.green = static_cast<std::uint16_t>(node->sumGreen / n * 257);
            e.blue = static_cast<std::uint16_t>(node->sumBlue / n * 257);
            node->paletteIndex = static_cast<std::uint16_t>(*index);
            ++*index;
        }
        node->isLeaf = 1;
        return;
    }
    for (OctreeNode* child : node->children) number(child, index);
}

Status OctreePaletteGenerator::generate(std::int16_t* n) {
    std::uint16_t freed = 0;
    // Dropping the earlier tree and its lists first lets generate run again on the same object;
    // stale list entries would point to freed nodes.
    freeTree(root, &freed);
    root = nullptr;
    std::fill(std::begin(reducible), std::end(reducible), nullptr);
    if (!image->pixelType || std::strcmp(image->pixelType, "RGB") != 0 || image->geometry.arrayType != PA_RGB)
        return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
    leafCount = 0;
    reduceLevel = 7;
    leafLevel = 8;
    // Only black: no leaf may stay, and merging can never get below one leaf.
    if (requested <= 1) {
        *n = 1;
        return 0;
    }
    // One entry is held back because leaves are numbered from 1: a request for 16 colours allows
    // 15 leaves.
    const std::uint16_t most = static_cast<std::uint16_t>(std::min<std::int16_t>(requested, capacity) - 1);
    const BlockRange range = blockRange(image, 0, 0, image->width, image->height);
    for (std::int16_t r = range.firstRow; r < range.firstRow + range.rows; ++r) {
        for (std::int16_t c = range.firstColumn; c < range.firstColumn + range.columns; ++c) {
            const GrxRect rect = blockRect(image, r, c);
            Status s = 0;
            Block block(blockEntry(image, r, c), rect, &s);
            if (s != 0) return GRX_FAIL(s);
            const auto* pixels = dynamic_cast<const RgbArray*>(block.pixels());
            if (!pixels) return GRX_FAIL(GRX_ERR_PIXEL_TYPE);
            // One pixel in 16 is sampled, and the grid restarts in each block, so even the
            // smallest block contributes its top left pixel.
            for (std::int16_t y = 0; y < rect.height; y += kSampleStep) {
                for (std::int16_t x = 0; x < rect.width; x += kSampleStep) {
                    // Through the array's own layout, whatever its pixel step.
                    const std::uint32_t v = pixels->RgbArray::getPixel(x, y);
                    GRX_CHECK(insert(&root, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16), 0));
                    // Merging after every sample keeps the tree small throughout the scan. A
                    // sample adds at most one leaf, so one merge brings the count back to the
                    // limit.
                    while (leafCount > most && mergeOnce()) {
                    }
                }
            }
            // Released explicitly so that a failing unlock is reported; on the early returns the
            // destructor unlocks the block.
            GRX_CHECK(block.release());
        }
    }
    std::int16_t index = 1;
    number(root, &index);
    *n = index;
    return 0;
}

// On entry *n is the number of colours wanted, and entries must have room for that many, or for
// 256 when *n is outside 1 to 256. On success *n becomes the number used; on failure it keeps its
// value.
Status optimizedColormap(Image* image, ColorEntry* entries, std::int16_t* n) {
    if (!image) return GRX_FAIL(GRX_ERR_NO_IMAGE);
    std::int16_t requested = *n;
    if (requested <= 0 || requested > kOctreeCapacity) requested = kOctreeCapacity;
    Status s = 0;
    auto* generator = globalNew<OctreePaletteGenerator>(image, requested, &s);
    if (!generator) return GRX_FAIL(GRX_ERR_MEMORY);
    std::int16_t used = requested;
    if (s == 0) s = generator->generate(&used);
    // Never more than the caller's buffer holds.
    if (s == 0) s = generator->copy(entries, std::min(used, requested));
    globalDelete(generator);
    if (s != 0) return GRX_FAIL(s);
    *n = used;
    return 0;
}

}  // namespace grx
