/*
 * Connects the host's plain C record to a C++ plug-in object. The constructor fills the AEffect
 * record with the entries in the anonymous namespace and stores the instance in its object field,
 * and each entry that does work casts that field back and calls a virtual method. General requests
 * run through dispatcher, which checks some arguments and picks the method by opcode, while
 * parameters and audio have entries of their own. The close request also ends the instance's life,
 * so the host must not use the record after it.
 */
#include "audioeffect.h"

#include <cmath>
#include <cstdlib>

#include "vststring.h"

namespace {

// The host reaches the instance only through these C entries of the AEffect record.
VstIntPtr VSTCALLBACK dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt)
{
    // A null record or object answers 0 here; the parameter and audio entries below do no such
    // test and need a live instance.
    if (e == nullptr || e->object == nullptr) return 0;
    AudioEffect* effect = static_cast<AudioEffect*>(e->object);
    if (opcode == effClose) {
        // The virtual dispatcher must run before the delete so that close() still sees a whole
        // object. The record is a member of that object, so e dangles once the delete is done.
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

float VSTCALLBACK getParameterClass(AEffect* e, VstInt32 index)
{
    return static_cast<AudioEffect*>(e->object)->getParameter(index);
}

void VSTCALLBACK setParameterClass(AEffect* e, VstInt32 index, float value)
{
    static_cast<AudioEffect*>(e->object)->setParameter(index, value);
}

// The deprecated accumulating entry: not supported, does nothing.
void VSTCALLBACK processClass(AEffect*, float**, float**, VstInt32) {}

void VSTCALLBACK processReplacingClass(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    static_cast<AudioEffect*>(e->object)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processDoubleReplacingClass(AEffect* e, double** inputs, double** outputs,
                                             VstInt32 sampleFrames)
{
    static_cast<AudioEffect*>(e->object)->processDoubleReplacing(inputs, outputs, sampleFrames);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster),
      sampleRate(44100.f),
      blockSize(1024),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0),
      cEffect()
{
    // cEffect() has zeroed the record, so fields not set here, such as initialDelay, start at 0.
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    // The host reads the counts from the record, while the effSetProgram range check uses the
    // member of the same name.
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    // No capability is announced yet, although the processing entries are set below; the plug-in
    // turns the bits on with canProcessReplacing and its siblings.
    cEffect.flags = 0;
    cEffect.ioRatio = 1.f;
    cEffect.object = this;
    cEffect.user = nullptr;
    // A default that setUniqueID replaces.
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingClass;
    cEffect.processDoubleReplacing = processDoubleReplacingClass;
}

AudioEffect::~AudioEffect() = default;

// Memory from calloc must go back through free, not the global operator delete.
void AudioEffect::operator delete(void* p) noexcept
{
    std::free(p);
}

void AudioEffect::getProgramName(char* name)
{
    *name = 0;
}

// Falls back to 1 both without a callback and when the host answers 0, so the result is never 0.
VstInt32 AudioEffect::getMasterVersion()
{
    VstInt32 version = 1;
    if (audioMaster != nullptr) {
        version = static_cast<VstInt32>(audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0));
        if (version == 0) version = 1;
    }
    return version;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 1;
    case effSetProgram:
        // The range is tested at full pointer width before the cast; on a 64-bit build 4294967296
        // is refused rather than cut to program 0.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    // A null buffer from the host changes nothing.
    case effSetProgramName:
        if (text != nullptr) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr) getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effGetChunk:
        if (ptr == nullptr) return 0;
        // Here ptr is the place where the plug-in stores the address of its data, and the result
        // is the byte count. A non-zero index asks for a single preset.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        // The data pointer goes on untested, so an override must handle null itself.
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    case effIdentify:
        return kVstIdentifyAnswer;
    default:
        return 0;
    }
}

// Writes the integer part with its point, then fills up with decimals. count tracks the characters
// used, sign and point included: -12.25 gives "-12." with count 4, then "2500", so "-12.2500".
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen)
{
    static const double kPowersOfTen[] = {1., 10., 100., 1000., 10000., 100000., 1000000., 10000000., 100000000.};
    double v = value;
    // Not a number shows as zero; it would otherwise reach the digit conversions.
    if (v != v) v = 0.;

    VstInt32 count = 0;
    bool negative = false;
    if (v < 0) {
        negative = true;
        v = -v;
        count = 1;
        if (v > 9999999.) {
            vst_strncpy(text, "Huge!", maxLen);
            return;
        }
    } else if (v > 99999999.) {
        vst_strncpy(text, "Huge!", maxLen);
        return;
    }

    // Digits are produced from the right into a scratch buffer, then copied out.
    char digits[32];
    char* s = digits + 31;
    *s-- = 0;
    *s-- = '.';
    double integer = std::floor(v);
    *s-- = static_cast<char>(static_cast<int>(std::fmod(integer, 10.)) + '0');
    integer /= 10.;
    // Counts the point and the units digit, which is written even for 0, so 0.5 starts with "0.".
    count += 2;
    while (integer >= 1. && count < 8) {
        *s-- = static_cast<char>(static_cast<int>(std::fmod(integer, 10.)) + '0');
        integer /= 10.;
        ++count;
    }
    if (negative) *s-- = '-';
    vst_strncpy(text, s + 1, static_cast<size_t>(maxLen));
    // No room is left for decimals: 1234567 ends as "1234567." with its point.
    if (count >= 8) return;

    // The scratch buffer is reused, which works only because the integer part has already been
    // copied to text.
    s = digits + 31;
    *s-- = 0;
    // Shifts the wanted decimals in front of the point: 0.25 with count 4 becomes 0.25 * 10000 =
    // 2500, the four digits still to write.
    double mantissa = std::fmod(v, 1.) * kPowersOfTen[8 - count];
    for (; count < 8; ++count) {
        if (mantissa <= 0) {
            *s-- = '0';
        } else {
            *s-- = static_cast<char>(static_cast<int>(std::fmod(mantissa, 10.)) + '0');
            mantissa /= 10.;
        }
    }
    vst_strncat(text, s + 1, static_cast<size_t>(maxLen));
}
