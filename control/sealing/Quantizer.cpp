/*
 * Reduces the colours of a bitmap in memory to a limited palette by means of an octree. ScanDib
 * sends each pixel down the tree to a leaf that sums its colour, and merges inner nodes whenever
 * there are more leaves than allowed, so the tree stays small during the scan. BuildPalette then
 * turns each leaf into its average colour, so it has to come after the scan. The tree lives as
 * long as the object, and a second scan adds to the first.
 */
#include "sealing/Quantizer.h"

#include <cstring>

namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

CQuantizer::CQuantizer(unsigned maxColors, unsigned colorBits)
    : m_maxLeaves(maxColors), m_outputColors(maxColors), m_colorBits(colorBits > 8 ? 8 : colorBits) {}

CQuantizer::~CQuantizer() { FreeTree(m_root); }

bool CQuantizer::ScanDib(const std::uint8_t* dib, std::size_t size) {
  if (!dib || size < 40) return false;
  const std::int32_t width = static_cast<std::int32_t>(Le32(dib + 4));
  std::int32_t height = static_cast<std::int32_t>(Le32(dib + 8));
  const unsigned bits = dib[14] | (dib[15] << 8);
  const std::uint32_t headerSize = Le32(dib);
  const std::uint32_t colorsUsed = Le32(dib + 32);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  if (width <= 0 || height == 0) return false;
  if (height < 0) height = -height;  // top-down rows are still visited in memory order
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives 16 bytes, not 15.
  const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t offset = static_cast<std::uint64_t>(headerSize) + static_cast<std::uint64_t>(colorsUsed) * 4;
  // The offset is tested first, so the subtraction cannot wrap below zero.
  if (offset > size || rowBytes * height > size - offset) return false;
  const std::uint8_t* table = dib + 40;
  const std::uint64_t tableEntries = (offset - 40) / 4;

  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = dib + offset + rowBytes * y;
    for (std::int32_t x = 0; x < width; ++x) {
      if (bits == 24) {
        const std::uint8_t* p = row + 3 * x;
        InsertColor(p[2], p[1], p[0], 0);
      } else {
        // The leftmost pixel sits in the highest bits: at 4 bits x = 5 is the low half of row[2],
        // at 1 bit x = 10 is bit 5 of row[1].
        unsigned index;
        if (bits == 8)
          index = row[x];
        else if (bits == 4)
          index = (x % 2 == 0) ? (row[x / 2] >> 4) : (row[x / 2] & 0x0F);
        else
          index = (row[x / 8] >> (7 - x % 8)) & 1;
        // Colours added before the bad index stay in the tree.
        if (index >= tableEntries) return false;
        const std::uint8_t* q = table + 4 * index;
        InsertColor(q[2], q[1], q[0], q[3]);
      }
      // A loop, because merging a node with a single child removes no leaf.
      while (m_leafCount > m_maxLeaves && MergeDeepest()) {
      }
    }
  }
  return true;
}

void CQuantizer::InsertColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Node** slot = &m_root;
  for (unsigned level = 0;; ++level) {
    if (!*slot) *slot = NewNode(level);
    Node* node = *slot;
    // A merged node is a leaf too, so later colours of its branch end here, above the full depth.
    if (node->leaf) {
      node->pixelCount += 1;
      node->redSum += r;
      node->greenSum += g;
      node->blueSum += b;
      node->alphaSum += a;
      return;
    }
    const unsigned shift = 7 - level;
    // One bit of each channel, highest first. For (200, 100, 50) level 0 gives child 4 and level 1
    // gives child 6.
    const unsigned child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
    slot = &node->children[child];
  }
}

CQuantizer::Node* CQuantizer::NewNode(unsigned level) {
  Node* node = new Node;
  if (level == m_colorBits) {
    node->leaf = true;
    ++m_leafCount;
  } else {
    // Inner nodes are linked by level so that MergeDeepest finds one without walking the tree.
    node->next = m_reducible[level];
    m_reducible[level] = node;
  }
  return node;
}

bool CQuantizer::MergeDeepest() {
  // Starting from the deepest level with inner nodes guarantees that the children are all leaves,
  // whose sums are complete.
  int level = static_cast<int>(m_colorBits) - 1;
  while (level > 0 && !m_reducible[level]) --level;
  Node* node = m_reducible[level];
  if (!node) return false;
  m_reducible[level] = node->next;

  unsigned children = 0;
  std::uint64_t count = 0, red = 0, green = 0, blue = 0, alpha = 0;
  for (Node*& child : node->children) {
    if (!child) continue;
    count += child->pixelCount;
    red += child->redSum;
    green += child->greenSum;
    blue += child->blueSum;
    alpha += child->alphaSum;
    FreeTree(child);
    child = nullptr;
    ++children;
  }
  node->pixelCount = count;
  node->redSum = red;
  node->greenSum = green;
  node->blueSum = blue;
  node->alphaSum = alpha;
  node->leaf = true;
  // The children go and the node itself becomes a leaf: three children lower the count by two.
  m_leafCount -= children - 1;
  return true;
}

unsigned CQuantizer::BuildPalette(RgbQuad* table) const {
  unsigned index = 0;
  // A null table gives 0, not the number of colours.
  if (table) CollectLeaves(m_root, table, index);
  return index;
}

void CQuantizer::CollectLeaves(const Node* node, RgbQuad* table, unsigned& index) const {
  if (!node) return;
  if (node->leaf) {
    if (index < m_outputColors && node->pixelCount > 0) {
      const std::uint64_t n = node->pixelCount;
      // Averages are rounded down: a sum of 301 over 2 pixels gives 150.
      table[index] = RgbQuad{static_cast<std::uint8_t>(node->blueSum / n), static_cast<std::uint8_t>(node->greenSum / n),
                             static_cast<std::uint8_t>(node->redSum / n), static_cast<std::uint8_t>(node->alphaSum / n)};
      ++index;
    }
    return;
  }
  for (const Node* child : node->children) CollectLeaves(child, table, index);
}

// Does not unlink nodes from m_reducible, so during a scan it may only be given leaves, which are
// in no list.
void CQuantizer::FreeTree(Node* node) {
  if (!node) return;
  for (Node* child : node->children) FreeTree(child);
  delete node;
}
