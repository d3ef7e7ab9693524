/*
 * Builds 8-bit lookup tables for transfer functions and holds one with its size and tag. Kinds 0
 * to 3 give a curve, kind 4 a ramp. Both builders hand the caller a new[] array, and leave size
 * and table untouched for a kind they don't handle.
 */
#include "renderer/lumoTransferFunctionTable.h"

#include <algorithm>
#include <cmath>
#include <iostream>

lumoTransferFunctionTable::lumoTransferFunctionTable() : m_data(nullptr), m_size(0), m_tag(1) {}

// Takes data over: the destructor frees it with delete[], so it must come from new[].
lumoTransferFunctionTable::lumoTransferFunctionTable(unsigned char *data, unsigned short size, int tag)
    : m_data(data), m_size(size), m_tag(tag)
{
}

lumoTransferFunctionTable::~lumoTransferFunctionTable()
{
    delete[] m_data;
}

void createTransferFunctionRamp(int kind, int node1, int node2, int &size, unsigned char *&table,
                                unsigned short bits)
{
    if (kind != 4)
        return;
    const int entries = 256;
    // Scales nodes to table indices: at 12 bits, node 1024 becomes 64.
    const double scale = 256.0 / std::ldexp(1.0, bits);
    int lo = static_cast<int>(node1 * scale);
    int hi = static_cast<int>(node2 * scale);
    std::cout << "node1 = " << lo << ", node2 = " << hi << std::endl;
    // The table has 256 entries whatever the nodes say.
    lo = std::max(0, std::min(lo, entries));
    hi = std::max(0, std::min(hi, entries));

    auto *ramp = new unsigned char[entries]();
    // With lo 64 and hi 128, entry 96 gets 127; entries outside the ramp stay 0, as do all when hi
    // <= lo.
    for (int i = 0; i < hi - lo; ++i)
        ramp[lo + i] = static_cast<unsigned char>(static_cast<int>(i / static_cast<double>(hi - lo) * 255.0));
    table = ramp;
    size = entries;
}

void createTransferFunctionCurve(int kind, int start, int end, int &size, unsigned char *&table)
{
    if (kind < 0 || kind > 3)
        return;
    const int n = end - start;
    if (n + 2 <= 0)
        return;
    auto *curve = new unsigned char[n + 2]();
    // For n = 3, r is 0.25, so kind 2 stores 63 at i = 2. For n = -1 the loop never runs.
    const double r = 1.0 / (n + 1);
    for (int i = 1; i <= n + 1; ++i) {
        const double x = r * i;
        double value = 0.0;
        switch (kind) {
        case 0: value = std::log10(9.0 * x + 1.0); break;
        case 1: value = x; break;
        case 2: value = x * x; break;
        case 3: value = x * x * x; break;
        }
        curve[i] = static_cast<unsigned char>(static_cast<int>(value * 255));
    }
    table = curve;
    size = n + 2;
}
