// The .fxp program preset format, apart from any plug-in: what the fuzz target exercises.
#include "Errors.h"
#include "Fernlow2Meta.h"
#include "Preset.h"

#include <cstring>

namespace render {

namespace {

// The first field of the file; the program kinds below go into the third.
constexpr int32_t kChunkMagic = fernlow2::fourCC('C', 'c', 'n', 'K');
constexpr int32_t kProgramOfChunk = fernlow2::fourCC('F', 'P', 'C', 'h');
constexpr int32_t kProgramOfParams = fernlow2::fourCC('F', 'x', 'C', 'k');
// The bank kinds are recognised only so that decodeFxp can turn them down with a message of their
// own.
constexpr int32_t kBankOfChunk = fernlow2::fourCC('F', 'B', 'C', 'h');
constexpr int32_t kBankOfParams = fernlow2::fourCC('F', 'x', 'B', 'k');
constexpr size_t kNameRoom = 28;
// Seven fields of 4 bytes make 28, and the 28 bytes of the name bring it to 56.
constexpr size_t kHeaderSize = 56;  // up to the program name's end; chunk size or values follow

// Writes the highest byte first whatever the machine's own order, so 1 becomes 00 00 00 01.
void putBig(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Checks no bounds: the caller must know that at + 3 is inside the data. The casts keep a high
// byte from being shifted into the sign bit of an int.
uint32_t getBig(const std::vector<uint8_t>& in, size_t at)
{
    return (uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) | in[at + 3];
}

// The kind as text when it is printable, for messages.
std::string kindText(int32_t kind)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((uint32_t(kind) >> shift) & 0xFF);
        s += c >= 32 && c < 127 ? c : '?';
    }
    return s;
}

}  // namespace

std::vector<uint8_t> encodeFxp(const Program& p)
{
    std::vector<uint8_t> out;
    // A chunk has its 4-byte length in front; parameter values follow the header directly.
    const size_t body = p.isChunk ? 4 + p.chunk.size() : 4 * p.values.size();
    putBig(out, static_cast<uint32_t>(kChunkMagic));
    // With three values the body is 12, this field holds 60 and the whole file has 68 bytes.
    putBig(out, static_cast<uint32_t>(kHeaderSize - 8 + body));  // bytes after this field
    putBig(out, static_cast<uint32_t>(p.isChunk ? kProgramOfChunk : kProgramOfParams));
    putBig(out, 1);  // format version
    putBig(out, static_cast<uint32_t>(p.pluginId));
    putBig(out, static_cast<uint32_t>(p.pluginVersion));
    // Without a chunk the count comes from the values themselves, so the header cannot disagree
    // with what follows it.
    putBig(out, static_cast<uint32_t>(p.isChunk ? p.numParams : int32_t(p.values.size())));
    char name[kNameRoom] = {};
    // Copies at most 27 bytes, so the last one stays zero and ends the name.
    std::strncpy(name, p.name.c_str(), kNameRoom - 1);
    out.insert(out.end(), name, name + kNameRoom);
    if (p.isChunk) {
        putBig(out, static_cast<uint32_t>(p.chunk.size()));
        out.insert(out.end(), p.chunk.begin(), p.chunk.end());
    } else {
        for (float v : p.values) {
            uint32_t bits;
            // Copies the float's bit pattern, which putBig then writes like any other field.
            std::memcpy(&bits, &v, 4);
            putBig(out, bits);
        }
    }
    return out;
}

Program decodeFxp(const std::vector<uint8_t>& in, const std::string& what)
{
    auto bad = [&](const std::string& why) { return Failure(kExitInput, what + " is not a usable preset: " + why); };
    if (in.size() < 8 || static_cast<int32_t>(getBig(in, 0)) != kChunkMagic)
        throw bad("it does not start with 'CcnK'");
    // Past this test all header fields can be read without further checks.
    if (in.size() < kHeaderSize)
        throw bad("it is cut short");
    const int32_t kind = static_cast<int32_t>(getBig(in, 8));
    if (kind == kBankOfChunk || kind == kBankOfParams)
        throw bad("it is a bank of programs (.fxb), not a single program");
    if (kind != kProgramOfChunk && kind != kProgramOfParams)
        throw bad("unknown preset kind '" + kindText(kind) + "'");
    // Held in 64 bits so that adding 8 cannot wrap: 0xFFFFFFFF would become 7 in 32 bits and pass
    // the next test. Bytes after the declared end are ignored.
    const uint64_t declared = getBig(in, 4);
    if (declared + 8 > in.size())
        throw bad("it is cut short (" + std::to_string(in.size()) + " bytes, header says " +
                  std::to_string(declared + 8) + ")");

    Program p;
    p.pluginId = static_cast<int32_t>(getBig(in, 16));
    p.pluginVersion = static_cast<int32_t>(getBig(in, 20));
    p.numParams = static_cast<int32_t>(getBig(in, 24));
    const char* name = reinterpret_cast<const char*>(&in[28]);
    // strnlen stops at 28 bytes, as a file may fill the whole field without a terminating zero.
    p.name.assign(name, strnlen(name, kNameRoom));
    p.isChunk = kind == kProgramOfChunk;
    // The declared end, not the file's size, bounds what follows. It can lie before the end of the
    // header, so both branches test against it.
    const size_t end = static_cast<size_t>(declared + 8);
    if (p.isChunk) {
        if (end < kHeaderSize + 4)
            throw bad("it is cut short");
        const uint64_t size = getBig(in, kHeaderSize);
        // With an end of 100, a chunk of up to 40 bytes fits. A size of zero is accepted and gives
        // an empty chunk.
        if (kHeaderSize + 4 + size > end)
            throw bad("its chunk runs past the end of the file");
        p.chunk.assign(in.begin() + kHeaderSize + 4, in.begin() + static_cast<long>(kHeaderSize + 4 + size));
    } else {
        // The sign is tested first because -1 turned into a uint64_t and multiplied by 4 would
        // wrap the sum round to 52 and pass.
        if (p.numParams < 0 || kHeaderSize + 4 * uint64_t(p.numParams) > end)
            throw bad("its parameter values run past the end of the file");
        for (int32_t i = 0; i < p.numParams; ++i) {
            const uint32_t bits = getBig(in, kHeaderSize + 4 * size_t(i));
            float v;
            // The bits are taken as they are, so NaN or a value outside 0 to 1 comes through;
            // loadState checks the range before applying them.
            std::memcpy(&v, &bits, 4);
            p.values.push_back(v);
        }
    }
    return p;
}

}  // namespace render
