// Octree colour quantizer: chooses the palette of a seal picture. Pixels are inserted one
// by one; whenever there are more leaves than allowed, the deepest, most recently created
// reducible node is folded into a leaf, so a picture of at most that many colours keeps
// every colour exactly.
#pragma once

#include <cstddef>
#include <cstdint>

struct RgbQuad {
  std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

class CQuantizer {
 public:
  CQuantizer(unsigned maxColors, unsigned colorBits);
  virtual ~CQuantizer();
  CQuantizer(const CQuantizer&) = delete;
  CQuantizer& operator=(const CQuantizer&) = delete;

  // A packed DIB: 40-byte header, its colour table (the header's colour-used count), rows
  // padded to 4 bytes. 1, 4, 8 and 24 bits a pixel are read; other depths add nothing and
  // answer false, as does a DIB shorter than its header says.
  bool ScanDib(const std::uint8_t* dib, std::size_t size);
  // Fills up to maxColors entries (the caller zeroes the table); answers the count filled.
  unsigned BuildPalette(RgbQuad* table) const;
  unsigned LeafCount() const { return m_leafCount; }

 private:
  struct Node {
    bool leaf = false;
    // 64-bit sums: a 32-bit sum overflows after 16.8 million pixels of one bright colour.
    std::uint64_t pixelCount = 0;
    std::uint64_t redSum = 0, greenSum = 0, blueSum = 0, alphaSum = 0;
    Node* children[8] = {};
    Node* next = nullptr;
  };

  void InsertColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  Node* NewNode(unsigned level);
  bool MergeDeepest();  // false when no node is left to fold
  void CollectLeaves(const Node* node, RgbQuad* table, unsigned& index) const;
  static void FreeTree(Node* node);

  Node* m_root = nullptr;
  unsigned m_leafCount = 0;
  Node* m_reducible[9] = {};
  unsigned m_maxLeaves;
  unsigned m_outputColors;
  unsigned m_colorBits;
};
