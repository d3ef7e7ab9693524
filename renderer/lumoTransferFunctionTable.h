#ifndef LUMO_TRANSFER_FUNCTION_TABLE_H
#define LUMO_TRANSFER_FUNCTION_TABLE_H

// A transfer-function table: an owned array of 8-bit entries (one channel for
// the default ramp, four for an edited RGBA table) and its texel count.
class lumoTransferFunctionTable
{
public:
    lumoTransferFunctionTable();
    // Takes ownership of data (allocated with new[]).
    lumoTransferFunctionTable(unsigned char *data, unsigned short size, int tag);
    ~lumoTransferFunctionTable();
    lumoTransferFunctionTable(const lumoTransferFunctionTable &) = delete;
    lumoTransferFunctionTable &operator=(const lumoTransferFunctionTable &) = delete;

    unsigned char *getData() const { return m_data; }
    unsigned short getSize() const { return m_size; }
    int getTag() const { return m_tag; }
    // Replaces the pointer; the old array stays the caller's.
    void setData(unsigned char *data) { m_data = data; }
    void setSize(unsigned short size) { m_size = size; }
    void setTag(int tag) { m_tag = tag; }

private:
    unsigned char *m_data;
    unsigned short m_size;
    int m_tag;
};

// Kind 4: the 256-entry window ramp between node1 and node2 (voxel units of a
// `bits`-bit volume). Other kinds leave size and table untouched.
void createTransferFunctionRamp(int kind, int node1, int node2, int &size, unsigned char *&table,
                                unsigned short bits);

// Curves over end - start + 2 entries: 0 logarithmic, 1 linear, 2 quadratic,
// 3 cubic. Other kinds (or an empty range) produce nothing.
void createTransferFunctionCurve(int kind, int start, int end, int &size, unsigned char *&table);

#endif // LUMO_TRANSFER_FUNCTION_TABLE_H
