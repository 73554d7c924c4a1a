/*
 * Declares the C interface through which the engine drives ONNX Runtime, along with compile-time
 * checks on its layout. Control starts at OrtGetApiBase, whose GetApi hands out the OrtApi table;
 * engine code gets it from ort_api(), which fetches it once, after keep_runtime_offline() has set
 * the environment. Handles then build on one another: an environment and session options make a
 * session, and Run takes and yields OrtValue tensors. Entries that can fail return an OrtStatus*,
 * null on success and otherwise owned by the caller, which status_error turns into text and
 * releases.
 */
#pragma once
// Our declaration of the part of the ONNX Runtime C API that the engine uses.
//
// The runtime's library is installed by scripts/setup; its C API is one table of function pointers
// (reached through OrtGetApiBase) whose layout is stable across releases: entries are only ever
// appended. Only the entries we call are typed; the others are kept as opaque slots so that every
// typed entry sits at its place in the table. Ask for kOrtApiVersion, which every release since
// then serves.
#include <cstddef>
#include <cstdint>

extern "C" {

// The handles stay incomplete types, so they can only be held by pointer and never copied, sized
// or deleted here. An owned handle goes back through the Release entry of its own type, which the
// OrtPtr aliases in ort_owners.hpp bind to it.
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtAllocator;

// These enums cross a binary boundary as plain integers, so the numbers must equal the runtime's
// own; renumbering one still compiles but changes what the runtime is told.
enum OrtErrorCode {
  ORT_OK = 0,
  ORT_FAIL = 1,
  ORT_INVALID_ARGUMENT = 2,
  ORT_NO_SUCHFILE = 3,
  ORT_NO_MODEL = 4,
  ORT_ENGINE_ERROR = 5,
  ORT_RUNTIME_EXCEPTION = 6,
  ORT_INVALID_PROTOBUF = 7,
  ORT_MODEL_LOADED = 8,
  ORT_NOT_IMPLEMENTED = 9,
  ORT_INVALID_GRAPH = 10,
  ORT_EP_FAIL = 11,
};

enum OrtLoggingLevel {
  ORT_LOGGING_LEVEL_VERBOSE = 0,
  ORT_LOGGING_LEVEL_INFO = 1,
  ORT_LOGGING_LEVEL_WARNING = 2,
  ORT_LOGGING_LEVEL_ERROR = 3,
  ORT_LOGGING_LEVEL_FATAL = 4,
};

// The values are not consecutive: ORT_ENABLE_ALL is 99, so a level can't be computed by counting
// up from ORT_ENABLE_EXTENDED.
enum GraphOptimizationLevel {
  ORT_DISABLE_ALL = 0,
  ORT_ENABLE_BASIC = 1,
  ORT_ENABLE_EXTENDED = 2,
  ORT_ENABLE_ALL = 99,
};

// An element type is a tag, not a size: INT64 is 7 but takes 8 bytes per element, so buffer
// lengths need their own mapping.
enum ONNXTensorElementDataType {
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8 = 2,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8 = 3,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16 = 4,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16 = 5,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 = 6,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING = 8,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL = 9,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16 = 10,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE = 11,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32 = 12,
  ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64 = 13,
};

enum ExecutionMode {
  ORT_SEQUENTIAL = 0,
  ORT_PARALLEL = 1,
};

enum ONNXType {
  ONNX_TYPE_UNKNOWN = 0,
  ONNX_TYPE_TENSOR = 1,
  ONNX_TYPE_SEQUENCE = 2,
  ONNX_TYPE_MAP = 3,
  ONNX_TYPE_OPAQUE = 4,
  ONNX_TYPE_SPARSETENSOR = 5,
  ONNX_TYPE_OPTIONAL = 6,
};

enum OrtAllocatorType {
  OrtInvalidAllocator = -1,
  OrtDeviceAllocator = 0,
  OrtArenaAllocator = 1,
};

enum OrtMemType {
  OrtMemTypeCPUInput = -2,
  OrtMemTypeCPUOutput = -1,
  OrtMemTypeDefault = 0,
};

using OrtSlot = void (*)();  // an entry of the table that we never call

// Position is the whole contract, since the runtime fills the table by index and knows nothing of
// these names. To type an opaque entry, split its slot array without changing the total: typing
// entry 15 turns slots_14_16[3] into one slot, the typed pointer and one more slot. A wrong
// signature is not caught by the compiler, because the asserts below check offsets alone.
struct OrtApi {
  OrtStatus* (*CreateStatus)(OrtErrorCode code, const char* msg);                 // 0
  OrtErrorCode (*GetErrorCode)(const OrtStatus* status);                          // 1
  const char* (*GetErrorMessage)(const OrtStatus* status);                        // 2
  OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* logid, OrtEnv** out);  // 3
  // The array length is last - first + 1, here 6 - 4 + 1 = 3, which puts the next entry at 7.
  OrtSlot slots_4_6[3];
  OrtStatus* (*CreateSession)(const OrtEnv* env, const char* model_path,          // 7
                              const OrtSessionOptions* options, OrtSession** out);
  OrtStatus* (*CreateSessionFromArray)(const OrtEnv* env, const void* model_data,  // 8
                                       std::size_t model_data_length,
                                       const OrtSessionOptions* options, OrtSession** out);
  // Names and values are parallel arrays, matched by index. A null element in `outputs` asks the
  // runtime to allocate that result, which the caller then owns and gives to ReleaseValue.
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options,         // 9
                    const char* const* input_names, const OrtValue* const* inputs,
                    std::size_t input_len, const char* const* output_names,
                    std::size_t output_names_len, OrtValue** outputs);
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** options);                // 10
  OrtSlot slots_11_12[2];
  OrtStatus* (*SetSessionExecutionMode)(OrtSessionOptions* options, ExecutionMode mode);  // 13
  OrtSlot slots_14_16[3];
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions* options);                    // 17
  OrtSlot slots_18_22[5];
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options,       // 23
                                                 GraphOptimizationLevel level);
  // A count of 0 leaves the choice of thread number to the runtime.
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);    // 24
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions* options, int threads);    // 25
  OrtSlot slots_26_29[4];
  OrtStatus* (*SessionGetInputCount)(const OrtSession* session, std::size_t* out);   // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, std::size_t* out);  // 31
  OrtSlot slot_32;
  OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession* session, std::size_t index,   // 33
                                        OrtTypeInfo** out);
  OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession* session, std::size_t index,  // 34
                                         OrtTypeInfo** out);
  OrtSlot slot_35;
  // The name is allocated with `allocator`, so it must be given back through AllocatorFree with
  // the same allocator, not with free or delete.
  OrtStatus* (*SessionGetInputName)(const OrtSession* session, std::size_t index,       // 36
                                    OrtAllocator* allocator, char** out);
  OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index,      // 37
                                     OrtAllocator* allocator, char** out);
  OrtSlot slots_38_47[10];
  OrtStatus* (*CreateTensorAsOrtValue)(OrtAllocator* allocator, const std::int64_t* shape,  // 48
                                       std::size_t shape_len, ONNXTensorElementDataType type,
                                       OrtValue** out);
  // The tensor borrows `data` instead of copying it, so the buffer must outlive the OrtValue.
  // `data_len` counts bytes while `shape_len` counts dimensions: a float tensor of shape 1x3x4 has
  // data_len 48 and shape_len 3.
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data,        // 49
                                               std::size_t data_len, const std::int64_t* shape,
                                               std::size_t shape_len,
                                               ONNXTensorElementDataType type, OrtValue** out);
  OrtStatus* (*IsTensor)(const OrtValue* value, int* out);                            // 50
  // The pointer leads into the value's own storage and dies with the value.
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);                   // 51
  OrtSlot slots_52_54[3];
  // The result is a view into `type_info`: it must not be released, and it is valid only while
  // `type_info` lives. It comes back null when the type is not a tensor.
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo* type_info,               // 55
                                         const OrtTensorTypeAndShapeInfo** out);
  OrtStatus* (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo* type_info, ONNXType* out);  // 56
  OrtSlot slots_57_59[3];
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info,          // 60
                                     ONNXTensorElementDataType* out);
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);  // 61
  // `values_len` comes from GetDimensionsCount; a dimension the model leaves open is reported as
  // -1, so check before multiplying or allocating.
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values,   // 62
                              std::size_t values_len);
  OrtStatus* (*GetSymbolicDimensions)(const OrtTensorTypeAndShapeInfo* info,         // 63
                                      const char** names, std::size_t names_len);
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info,    // 64
                                           std::size_t* out);
  // Unlike the result of CastTypeInfoToTensorInfo, this one belongs to the caller and needs
  // ReleaseTensorTypeAndShapeInfo.
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value,                          // 65
                                      OrtTensorTypeAndShapeInfo** out);
  OrtSlot slots_66_68[3];
  OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType mem_type,       // 69
                                    OrtMemoryInfo** out);
  OrtSlot slots_70_75[6];
  OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* p);                      // 76
  OrtSlot slot_77;
  // The default allocator belongs to the runtime and must not be released.
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                   // 78
  OrtSlot slots_79_91[13];
  // The entries from here to 100 return void and take one handle, the shape OrtDeleter's
  // member-pointer parameter requires.
  void (*ReleaseEnv)(OrtEnv* p);                                                      // 92
  void (*ReleaseStatus)(OrtStatus* p);                                                // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* p);                                        // 94
  void (*ReleaseSession)(OrtSession* p);                                              // 95
  void (*ReleaseValue)(OrtValue* p);                                                  // 96
  void (*ReleaseRunOptions)(OrtRunOptions* p);                                        // 97
  void (*ReleaseTypeInfo)(OrtTypeInfo* p);                                            // 98
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* p);                // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions* p);                                // 100
  OrtSlot slots_101_124[24];
  OrtStatus* (*GetAvailableProviders)(char*** out, int* length);                      // 125
  // Takes the array together with the length that GetAvailableProviders gave and returns a status,
  // so it can't serve as an OrtDeleter release.
  OrtStatus* (*ReleaseAvailableProviders)(char** providers, int length);             // 126
  OrtSlot slots_127_129[3];
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions* options, const char* key,    // 130
                                      const char* value);
};

// Order matters here too: GetApi must stay first. It returns null for a version the library
// doesn't know.
struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

const OrtApiBase* OrtGetApiBase() noexcept;

}  // extern "C"

// Each assert catches a miscounted slot array before it: with slots_4_6 one short, this entry
// would sit at 7 and the build would stop.
static_assert(offsetof(OrtApi, CreateSessionFromArray) == 8 * sizeof(void*));
static_assert(offsetof(OrtApi, SetSessionExecutionMode) == 13 * sizeof(void*));
static_assert(offsetof(OrtApi, DisableMemPattern) == 17 * sizeof(void*));
static_assert(offsetof(OrtApi, SetSessionGraphOptimizationLevel) == 23 * sizeof(void*));
static_assert(offsetof(OrtApi, SessionGetInputCount) == 30 * sizeof(void*));
// slot_32, slot_35 and slots_38_47 are checked only by this sum, so two miscounts among them that
// cancel out would pass.
static_assert(offsetof(OrtApi, CreateTensorAsOrtValue) == 48 * sizeof(void*));
static_assert(offsetof(OrtApi, CastTypeInfoToTensorInfo) == 55 * sizeof(void*));
static_assert(offsetof(OrtApi, GetTensorElementType) == 60 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == 69 * sizeof(void*));
static_assert(offsetof(OrtApi, AllocatorFree) == 76 * sizeof(void*));
static_assert(offsetof(OrtApi, GetAllocatorWithDefaultOptions) == 78 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseEnv) == 92 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == 100 * sizeof(void*));
static_assert(offsetof(OrtApi, GetAvailableProviders) == 125 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseAvailableProviders) == 126 * sizeof(void*));
static_assert(offsetof(OrtApi, AddSessionConfigEntry) == 130 * sizeof(void*));

namespace velmora::engine {

// The table version we ask for; any later runtime serves it.
inline constexpr std::uint32_t kOrtApiVersion = 16;

// The runtime's function table; nullptr when the installed runtime is older than kOrtApiVersion.
const OrtApi* ort_api();

}  // namespace velmora::engine
