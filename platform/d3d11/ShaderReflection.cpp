// SPIR-V reflection for the device backends: one pass over the module collects names, decorations,
// types and variables; the entry point's Input and Output variables become the stage interface, the
// Uniform blocks the constant buffers, and every other resource variable is listed by kind. Matrix or
// array interface variables and specialisation constants are not handled (the program's shaders have
// neither).
#include "ShaderReflection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>

namespace rova::d3d11 {
namespace {

constexpr std::uint32_t kMagic = 0x07230203u;
constexpr std::uint32_t kHeaderWords = 5;

// Opcodes, decorations, storage classes and execution models of the SPIR-V grammar used here.
enum Op : std::uint32_t {
    OpExtension = 10,
    OpEntryPoint = 15,
    OpCapability = 17,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypeVector = 23,
    OpTypeMatrix = 24,
    OpTypeImage = 25,
    OpTypeSampler = 26,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpConstant = 43,
    OpVariable = 59,
    OpDecorate = 71,
    OpMemberDecorate = 72,
    OpDecorateId = 332,
    OpDecorateString = 5632,
    OpMemberDecorateString = 5633,
};
enum Decoration : std::uint32_t {
    DecorationRowMajor = 4,
    DecorationArrayStride = 6,
    DecorationMatrixStride = 7,
    DecorationBlock = 2,
    DecorationBufferBlock = 3,
    DecorationBuiltIn = 11,
    DecorationLocation = 30,
    DecorationBinding = 33,
    DecorationDescriptorSet = 34,
    DecorationOffset = 35,
    DecorationHlslCounterBuffer = 5634,
    DecorationUserSemantic = 5635,
};
constexpr std::uint32_t kStorageUniformConstant = 0;
constexpr std::uint32_t kStorageInput = 1;
constexpr std::uint32_t kStorageUniform = 2;
constexpr std::uint32_t kStorageOutput = 3;
constexpr std::uint32_t kStoragePushConstant = 9;
constexpr std::uint32_t kStorageStorageBuffer = 12;
constexpr std::uint32_t kModelVertex = 0;
constexpr std::uint32_t kModelFragment = 4;
constexpr std::uint32_t kUnset = 0xffffffffu;
constexpr std::uint32_t kBuiltInPosition = 0;
constexpr std::uint32_t kDimBuffer = 5;

struct Decorations {
    std::uint32_t location = kUnset;
    std::uint32_t binding = kUnset;
    std::uint32_t set = kUnset;
    std::uint32_t arrayStride = 0;
    bool builtIn = false;
    std::uint32_t builtInKind = kUnset;
    bool block = false;
    bool bufferBlock = false;
    std::string semantic;
};

struct MemberDecorations {
    std::uint32_t offset = 0;
    std::uint32_t matrixStride = 0;
    bool rowMajor = false;
    bool builtIn = false;
    std::uint32_t builtInKind = kUnset;
};

struct Type {
    std::uint32_t opcode = 0;
    std::uint32_t width = 0;   // int/float: bits
    bool isSigned = false;     // int
    std::uint32_t element = 0; // vector/matrix/array/pointer: the element or pointee type
    std::uint32_t count = 0;   // vector: components; matrix: columns; array: length constant id
    std::uint32_t storage = 0; // pointer
    std::uint32_t dim = 0;     // image: its Dim (5: a buffer)
    std::vector<std::uint32_t> members;
};

struct Variable {
    std::uint32_t type;
    std::uint32_t storage;
};

struct Module {
    std::vector<std::uint32_t> capabilities;
    std::uint32_t model = kUnset;
    std::string entryPoint;
    std::vector<std::uint32_t>
        interfaceIds; // the entry point's interface (`interface` is a macro in the Windows headers)
    std::map<std::uint32_t, Decorations> decorations;
    std::map<std::pair<std::uint32_t, std::uint32_t>, MemberDecorations> members;
    std::map<std::uint32_t, Type> types;
    std::map<std::uint32_t, std::uint32_t> constants;
    std::vector<std::pair<std::uint32_t, Variable>> variables;
};

// A literal string starting at words[0], at most `count` words long; sets *used to the words taken.
std::string ReadString(const std::uint32_t* words, std::uint32_t count, std::uint32_t* used) {
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            char c = static_cast<char>((words[i] >> (8 * b)) & 0xff);
            if (c == '\0') {
                *used = i + 1;
                return text;
            }
            text.push_back(c);
        }
    }
    *used = count;
    return text;
}

void ReadDecoration(Module& m, const std::uint32_t* op, std::uint32_t n) {
    Decorations& d = m.decorations[op[1]];
    std::uint32_t value = n > 3 ? op[3] : 0;
    switch (op[2]) {
    case DecorationLocation:
        d.location = value;
        break;
    case DecorationBinding:
        d.binding = value;
        break;
    case DecorationDescriptorSet:
        d.set = value;
        break;
    case DecorationArrayStride:
        d.arrayStride = value;
        break;
    case DecorationBuiltIn:
        d.builtIn = true;
        d.builtInKind = value;
        break;
    case DecorationBlock:
        d.block = true;
        break;
    case DecorationBufferBlock:
        d.bufferBlock = true;
        break;
    default:
        break;
    }
}

void ReadMemberDecoration(Module& m, const std::uint32_t* op, std::uint32_t n) {
    if (n < 4)
        return;
    MemberDecorations& d = m.members[{op[1], op[2]}];
    std::uint32_t value = n > 4 ? op[4] : 0;
    switch (op[3]) {
    case DecorationOffset:
        d.offset = value;
        break;
    case DecorationMatrixStride:
        d.matrixStride = value;
        break;
    case DecorationRowMajor:
        d.rowMajor = true;
        break;
    case DecorationBuiltIn:
        d.builtIn = true;
        d.builtInKind = value;
        break;
    default:
        break;
    }
}

void ReadType(Module& m, const std::uint32_t* op, std::uint32_t n) {
    Type t;
    t.opcode = op[0] & 0xffff;
    std::uint32_t id = op[1];
    switch (t.opcode) {
    case OpTypeInt:
        t.width = n > 2 ? op[2] : 0;
        t.isSigned = n > 3 && op[3] != 0;
        break;
    case OpTypeFloat:
        t.width = n > 2 ? op[2] : 0;
        break;
    case OpTypeVector:
    case OpTypeMatrix:
    case OpTypeArray:
    case OpTypeSampledImage:
    case OpTypeRuntimeArray:
        t.element = n > 2 ? op[2] : 0;
        t.count = n > 3 && t.opcode != OpTypeSampledImage && t.opcode != OpTypeRuntimeArray ? op[3] : 0;
        break;
    case OpTypeImage:
        t.count = n > 7 ? op[7] : 0; // Sampled: 2 for storage images (UAVs)
        t.dim = n > 3 ? op[3] : 0;
        break;
    case OpTypeStruct:
        t.members.assign(op + 2, op + n);
        break;
    case OpTypePointer:
        t.storage = n > 2 ? op[2] : 0;
        t.element = n > 3 ? op[3] : 0;
        break;
    default:
        break;
    }
    m.types[id] = std::move(t);
}

// Dispatches one instruction of n words (n >= 1) into the module tables.
void ReadInstruction(Module& m, const std::uint32_t* op, std::uint32_t n) {
    std::uint32_t opcode = op[0] & 0xffff;
    if (n < 2)
        return;
    switch (opcode) {
    case OpCapability:
        m.capabilities.push_back(op[1]);
        break;
    case OpEntryPoint:
        if (m.model == kUnset && n >= 4) {
            std::uint32_t used = 0;
            m.model = op[1];
            m.entryPoint = ReadString(op + 3, n - 3, &used);
            m.interfaceIds.assign(op + 3 + used, op + n);
        }
        break;
    case OpDecorate:
        if (n >= 3)
            ReadDecoration(m, op, n);
        break;
    case OpMemberDecorate:
        ReadMemberDecoration(m, op, n);
        break;
    case OpDecorateString:
        if (n >= 4 && op[2] == DecorationUserSemantic) {
            std::uint32_t used = 0;
            m.decorations[op[1]].semantic = ReadString(op + 3, n - 3, &used);
        }
        break;
    case OpTypeInt:
    case OpTypeFloat:
    case OpTypeVector:
    case OpTypeMatrix:
    case OpTypeArray:
    case OpTypeStruct:
    case OpTypePointer:
    case OpTypeImage:
    case OpTypeSampler:
    case OpTypeSampledImage:
    case OpTypeRuntimeArray:
        ReadType(m, op, n);
        break;
    case OpConstant:
        if (n >= 4)
            m.constants[op[2]] = op[3];
        break;
    case OpVariable:
        if (n >= 4)
            m.variables.push_back({op[2], Variable{op[1], op[3]}});
        break;
    default:
        break;
    }
}

bool ParseModule(const void* code, std::size_t size, Module* m, std::string* error) {
    if (!code || size < kHeaderWords * 4 || size % 4 != 0) {
        *error = "not a SPIR-V module: size " + std::to_string(size) + " bytes";
        return false;
    }
    std::vector<std::uint32_t> words(size / 4);
    std::memcpy(words.data(), code, size);
    if (words[0] != kMagic) {
        *error = "not a SPIR-V module: bad magic number";
        return false;
    }
    for (std::size_t at = kHeaderWords; at < words.size();) {
        std::uint32_t n = words[at] >> 16;
        if (n == 0 || at + n > words.size()) {
            *error = "malformed SPIR-V module: truncated instruction at word " + std::to_string(at);
            return false;
        }
        ReadInstruction(*m, &words[at], n);
        at += n;
    }
    if (m->model == kUnset) {
        *error = "SPIR-V module without an entry point";
        return false;
    }
    return true;
}

const Type* FindType(const Module& m, std::uint32_t id) {
    auto it = m.types.find(id);
    return it == m.types.end() ? nullptr : &it->second;
}

std::uint32_t TypeSize(const Module& m, std::uint32_t id, const MemberDecorations* member, int depth);

std::uint32_t StructSize(const Module& m, std::uint32_t id, const Type& t, int depth) {
    std::uint32_t size = 0;
    for (std::uint32_t i = 0; i < t.members.size(); ++i) {
        auto it = m.members.find({id, i});
        const MemberDecorations* md = it == m.members.end() ? nullptr : &it->second;
        std::uint32_t end = (md ? md->offset : 0) + TypeSize(m, t.members[i], md, depth + 1);
        size = std::max(size, end);
    }
    return size;
}

// Bytes a value of type id takes in a block (0 when unknown).
std::uint32_t TypeSize(const Module& m, std::uint32_t id, const MemberDecorations* member, int depth) {
    const Type* t = FindType(m, id);
    if (!t || depth > 16)
        return 0;
    switch (t->opcode) {
    case OpTypeInt:
    case OpTypeFloat:
        return t->width / 8;
    case OpTypeVector:
        return t->count * TypeSize(m, t->element, nullptr, depth + 1);
    case OpTypeMatrix: {
        const Type* column = FindType(m, t->element);
        std::uint32_t rows = column ? column->count : 0;
        if (member && member->matrixStride)
            return (member->rowMajor ? rows : t->count) * member->matrixStride;
        return t->count * TypeSize(m, t->element, nullptr, depth + 1);
    }
    case OpTypeArray: {
        auto length = m.constants.find(t->count);
        std::uint32_t count = length == m.constants.end() ? 0 : length->second;
        auto d = m.decorations.find(id);
        std::uint32_t stride = d != m.decorations.end() && d->second.arrayStride
                                   ? d->second.arrayStride
                                   : TypeSize(m, t->element, member, depth + 1);
        return count * stride;
    }
    case OpTypeStruct:
        return StructSize(m, id, *t, depth);
    default:
        return 0;
    }
}

bool HasBuiltInMember(const Module& m, std::uint32_t structId) {
    for (const auto& [key, md] : m.members)
        if (key.first == structId && md.builtIn)
            return true;
    return false;
}

const Variable* FindVariable(const Module& m, std::uint32_t id) {
    for (const auto& [varId, var] : m.variables)
        if (varId == id)
            return &var;
    return nullptr;
}

// An entry-point output that is the built-in Position, itself or as a member of a block (gl_PerVertex).
bool WritesPosition(const Module& m) {
    for (std::uint32_t id : m.interfaceIds) {
        const Variable* var = FindVariable(m, id);
        if (!var || var->storage != kStorageOutput)
            continue;
        auto d = m.decorations.find(id);
        if (d != m.decorations.end() && d->second.builtInKind == kBuiltInPosition)
            return true;
        const Type* pointer = FindType(m, var->type);
        const std::uint32_t pointee = pointer ? pointer->element : 0;
        for (const auto& [key, md] : m.members)
            if (key.first == pointee && md.builtInKind == kBuiltInPosition)
                return true;
    }
    return false;
}

void DescribeComponents(const Module& m, std::uint32_t typeId, ShaderInput* input) {
    const Type* t = FindType(m, typeId);
    input->componentCount = 1;
    input->singleLocation = !t || (t->opcode != OpTypeMatrix && t->opcode != OpTypeArray &&
                                   t->opcode != OpTypeStruct && t->opcode != OpTypeRuntimeArray);
    if (t && (t->opcode == OpTypeVector || t->opcode == OpTypeMatrix)) {
        input->componentCount = t->opcode == OpTypeVector ? t->count : 0;
        if (t->opcode == OpTypeMatrix) {
            const Type* column = FindType(m, t->element);
            input->componentCount = column ? column->count : 0;
            t = column;
        }
        t = t ? FindType(m, t->element) : nullptr;
    }
    input->componentType = !t || t->width != 32       ? ComponentType::Other
                           : t->opcode == OpTypeFloat ? ComponentType::Float
                           : t->opcode != OpTypeInt   ? ComponentType::Other
                           : t->isSigned              ? ComponentType::Int
                                                      : ComponentType::Uint;
}

bool CollectInterface(const Module& m, std::uint32_t storage, std::vector<ShaderInput>* out,
                      std::string* error) {
    for (std::uint32_t id : m.interfaceIds) {
        const Variable* var = FindVariable(m, id);
        if (!var || var->storage != storage)
            continue;
        const Type* pointer = FindType(m, var->type);
        std::uint32_t pointee = pointer ? pointer->element : 0;
        auto d = m.decorations.find(id);
        Decorations deco = d == m.decorations.end() ? Decorations{} : d->second;
        if (deco.builtIn || HasBuiltInMember(m, pointee))
            continue;
        if (deco.location == kUnset) {
            *error = std::string("stage ") + (storage == kStorageInput ? "input" : "output") +
                     " without a location in the SPIR-V module";
            return false;
        }
        ShaderInput input{id, deco.location, {}, 0, 0, ComponentType::Other, true};
        SplitSemantic(deco.semantic, &input.semanticName, &input.semanticIndex);
        DescribeComponents(m, pointee, &input);
        out->push_back(std::move(input));
    }
    std::sort(out->begin(), out->end(),
              [](const ShaderInput& a, const ShaderInput& b) { return a.location < b.location; });
    return true;
}

// The type a resource variable holds, arrays of resources looked through.
const Type* ResourceType(const Module& m, std::uint32_t pointee, std::uint32_t* typeId) {
    const Type* t = FindType(m, pointee);
    *typeId = pointee;
    for (int depth = 0; t && (t->opcode == OpTypeArray || t->opcode == OpTypeRuntimeArray) && depth < 8;
         ++depth) {
        *typeId = t->element;
        t = FindType(m, t->element);
    }
    return t;
}

// What a non-constant-buffer resource is in HLSL terms, and its register letter; null for a constant
// buffer (a Uniform block) or a variable that is no resource.
const char* ResourceKind(const Module& m, const Variable& var, char* letter) {
    const Type* pointer = FindType(m, var.type);
    std::uint32_t typeId = 0;
    const Type* t = ResourceType(m, pointer ? pointer->element : 0, &typeId);
    auto d = m.decorations.find(typeId);
    const bool bufferBlock = d != m.decorations.end() && d->second.bufferBlock;
    switch (var.storage) {
    case kStorageUniformConstant:
        if (t && t->opcode == OpTypeSampler) {
            *letter = 's';
            return "a sampler";
        }
        if (t && t->opcode == OpTypeImage && t->count == 2) {
            *letter = 'u';
            return t->dim == kDimBuffer ? "a RWBuffer" : "an unordered-access view";
        }
        *letter = 't';
        if (t && t->opcode == OpTypeImage && t->dim == kDimBuffer)
            return "a typed buffer (Buffer)";
        return t && t->opcode == OpTypeSampledImage ? "a combined texture and sampler" : "a texture";
    case kStorageUniform:
        if (!bufferBlock)
            return nullptr;
        [[fallthrough]];
    case kStorageStorageBuffer:
        *letter = 't';
        return "a structured or raw buffer";
    case kStoragePushConstant:
        *letter = '\0';
        return "push constants";
    default:
        return nullptr;
    }
}

void CollectOtherResources(const Module& m, ShaderReflection* r) {
    for (const auto& [id, var] : m.variables) {
        char letter = '\0';
        const char* kind = ResourceKind(m, var, &letter);
        if (!kind)
            continue;
        auto d = m.decorations.find(id);
        const bool bound = letter && d != m.decorations.end() && d->second.binding != kUnset;
        r->otherResources.push_back(
            OtherResource{kind, bound ? letter + std::to_string(d->second.binding) : std::string()});
    }
}

void CollectUniformBuffers(const Module& m, ShaderReflection* r) {
    for (const auto& [id, var] : m.variables) {
        if (var.storage != kStorageUniform)
            continue;
        const Type* pointer = FindType(m, var.type);
        std::uint32_t pointee = pointer ? pointer->element : 0;
        auto block = m.decorations.find(pointee);
        if (block == m.decorations.end() || !block->second.block)
            continue;
        auto d = m.decorations.find(id);
        Decorations deco = d == m.decorations.end() ? Decorations{} : d->second;
        r->uniformBuffers.push_back(UniformBuffer{deco.set == kUnset ? 0 : deco.set,
                                                  deco.binding == kUnset ? 0 : deco.binding,
                                                  TypeSize(m, pointee, nullptr, 0)});
    }
    std::sort(r->uniformBuffers.begin(), r->uniformBuffers.end(),
              [](const UniformBuffer& a, const UniformBuffer& b) {
                  return a.set != b.set ? a.set < b.set : a.binding < b.binding;
              });
}

bool IsHlslInformation(const std::uint32_t* instruction, std::uint32_t count) {
    const std::uint32_t opcode = instruction[0] & 0xffffu;
    if (opcode == OpDecorateString || opcode == OpMemberDecorateString)
        return true; // HLSL semantics and user types: reflection only
    if (opcode == OpDecorateId && count >= 3 && instruction[2] == DecorationHlslCounterBuffer)
        return true;
    if (opcode == OpExtension && count >= 2) {
        const char* name = reinterpret_cast<const char*>(instruction + 1);
        const std::size_t room = (count - 1) * 4;
        return strncmp(name, "SPV_GOOGLE_", std::min<std::size_t>(room, 11)) == 0;
    }
    return false;
}

} // namespace

void SplitSemantic(const std::string& semantic, std::string* name, std::uint32_t* index) {
    std::size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
        --digits;
    *name = semantic.substr(0, digits);
    for (char& c : *name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *index = 0;
    for (std::size_t i = digits; i < semantic.size(); ++i)
        *index = *index * 10 + static_cast<std::uint32_t>(semantic[i] - '0');
}

bool ReflectShader(const void* code, std::size_t size, ShaderReflection* reflection, std::string* error) {
    std::string ignored;
    std::string* message = error ? error : &ignored;
    Module m;
    if (!ParseModule(code, size, &m, message))
        return false;
    ShaderReflection r;
    r.stage = m.model == kModelVertex     ? ShaderStage::Vertex
              : m.model == kModelFragment ? ShaderStage::Pixel
                                          : ShaderStage::Other;
    r.entryPoint = m.entryPoint;
    r.capabilities = m.capabilities;
    if (!CollectInterface(m, kStorageInput, &r.inputs, message) ||
        !CollectInterface(m, kStorageOutput, &r.outputs, message))
        return false;
    CollectUniformBuffers(m, &r);
    CollectOtherResources(m, &r);
    r.writesPosition = WritesPosition(m);
    *reflection = std::move(r);
    return true;
}

std::vector<std::uint32_t> StripHlslInformation(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> kept(words.begin(),
                                    words.begin() + std::min<std::size_t>(kHeaderWords, words.size()));
    for (std::size_t at = kHeaderWords; at < words.size();) {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size())
            break;
        if (!IsHlslInformation(&words[at], count))
            kept.insert(kept.end(), words.begin() + at, words.begin() + at + count);
        at += count;
    }
    return kept;
}

} // namespace rova::d3d11
