/*
 * Drives the ONNX Runtime C API directly, once through a whole inference and once into a failed
 * model load. In the first test each handle feeds the next: environment and options make the
 * session, the session describes its input, a memory description wraps a float buffer as a tensor,
 * and Run produces two output values. Calls that can fail return a status, where null means
 * success and anything else is an object the caller must release. Handles are raw pointers,
 * released by hand after their last use.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ort_api.hpp"

namespace velmora::engine {
namespace {

// Runs the committed constant model through the installed runtime, end to end.
TEST(OrtRuntime, RunsSyntheticModel) {
  const OrtApi* api = ort_api();
  ASSERT_NE(api, nullptr);
  // Turns a status into a bool and consumes it. The message belongs to the status, so it is copied
  // into the failure report before the release. Most callers wrap this in ASSERT_TRUE, which keeps
  // later calls from receiving a handle that was not created.
  const auto check = [api](OrtStatus* s) {
    if (s == nullptr) return true;
    ADD_FAILURE() << api->GetErrorMessage(s);
    api->ReleaseStatus(s);
    return false;
  };

  // A status made by hand tries the function table before any model is involved: code and text
  // must come back as given.
  OrtStatus* probe = api->CreateStatus(ORT_INVALID_ARGUMENT, "probe");
  EXPECT_EQ(api->GetErrorCode(probe), ORT_INVALID_ARGUMENT);
  EXPECT_STREQ(api->GetErrorMessage(probe), "probe");
  api->ReleaseStatus(probe);

  OrtEnv* env = nullptr;
  ASSERT_TRUE(check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "velmora", &env)));
  OrtSessionOptions* options = nullptr;
  ASSERT_TRUE(check(api->CreateSessionOptions(&options)));
  ASSERT_TRUE(check(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL)));
  ASSERT_TRUE(check(api->SetIntraOpNumThreads(options, 1)));
  OrtSession* session = nullptr;
  const std::string path = std::string(VELMORA_FIXTURES_DIR) + "/models/constant.onnx";
  ASSERT_TRUE(check(api->CreateSession(env, path.c_str(), options, &session)));

  std::size_t inputs = 0, outputs = 0;
  ASSERT_TRUE(check(api->SessionGetInputCount(session, &inputs)));
  ASSERT_TRUE(check(api->SessionGetOutputCount(session, &outputs)));
  EXPECT_EQ(inputs, 1u);
  EXPECT_EQ(outputs, 2u);
  OrtAllocator* allocator = nullptr;
  ASSERT_TRUE(check(api->GetAllocatorWithDefaultOptions(&allocator)));
  // The runtime allocates the name through the allocator passed in, so it goes back to that
  // allocator and not to free or delete.
  char* name = nullptr;
  ASSERT_TRUE(check(api->SessionGetInputName(session, 0, allocator, &name)));
  EXPECT_STREQ(name, "input");
  check(api->AllocatorFree(allocator, name));

  OrtTypeInfo* type_info = nullptr;
  ASSERT_TRUE(check(api->SessionGetInputTypeInfo(session, 0, &type_info)));
  // Points into type_info, so it is not released by itself and must not be used once type_info is
  // gone.
  const OrtTensorTypeAndShapeInfo* tensor_info = nullptr;
  ASSERT_TRUE(check(api->CastTypeInfoToTensorInfo(type_info, &tensor_info)));
  std::size_t rank = 0;
  ASSERT_TRUE(check(api->GetDimensionsCount(tensor_info, &rank)));
  // Must stop the test on a mismatch: dims has room for exactly four values.
  ASSERT_EQ(rank, 4u);
  std::array<std::int64_t, 4> dims{};
  ASSERT_TRUE(check(api->GetDimensions(tensor_info, dims.data(), dims.size())));
  EXPECT_EQ(dims[1], 3);
  EXPECT_EQ(dims[2], -1);  // dynamic height
  api->ReleaseTypeInfo(type_info);

  OrtMemoryInfo* memory = nullptr;
  ASSERT_TRUE(check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)));
  // 60 floats, matching the shape below. The tensor borrows this buffer without copying it, so the
  // vector must outlive input and must not reallocate.
  std::vector<float> pixels(1 * 3 * 4 * 5, 2.0f);
  pixels[0] = 62.0f;  // mean = (59*2 + 62) / 60 = 3
  const std::array<std::int64_t, 4> shape{1, 3, 4, 5};
  OrtValue* input = nullptr;
  ASSERT_TRUE(check(api->CreateTensorWithDataAsOrtValue(memory, pixels.data(),
                                                        pixels.size() * sizeof(float), shape.data(),
                                                        shape.size(),
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input)));
  const char* input_names[] = {"input"};
  const char* output_names[] = {"out", "mean"};
  // Null entries make Run allocate the outputs, which this test then owns. Their order follows
  // output_names: results[0] is out, results[1] is mean.
  std::array<OrtValue*, 2> results{};
  ASSERT_TRUE(check(api->Run(session, nullptr, input_names, &input, 1, output_names, 2, results.data())));

  // Will point into the storage of results[0], so it is valid only until that value is released.
  float* out = nullptr;
  ASSERT_TRUE(check(api->GetTensorMutableData(results[0], reinterpret_cast<void**>(&out))));
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.75f);
  OrtTensorTypeAndShapeInfo* out_info = nullptr;
  ASSERT_TRUE(check(api->GetTensorTypeAndShape(results[0], &out_info)));
  std::size_t count = 0;
  ASSERT_TRUE(check(api->GetTensorShapeElementCount(out_info, &count)));
  EXPECT_EQ(count, 3u);
  ONNXTensorElementDataType type{};
  ASSERT_TRUE(check(api->GetTensorElementType(out_info, &type)));
  EXPECT_EQ(type, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  api->ReleaseTensorTypeAndShapeInfo(out_info);
  float* mean = nullptr;
  ASSERT_TRUE(check(api->GetTensorMutableData(results[1], reinterpret_cast<void**>(&mean))));
  EXPECT_FLOAT_EQ(*mean, 3.0f);

  for (OrtValue* v : results) api->ReleaseValue(v);
  api->ReleaseValue(input);
  api->ReleaseMemoryInfo(memory);
  api->ReleaseSession(session);
  api->ReleaseSessionOptions(options);
  api->ReleaseEnv(env);
}

// A failed load must give a status with an error code and a message that is not empty. No session
// comes of it, so only the status, options and environment are released.
TEST(OrtRuntime, BadModelBytesFailWithAMessage) {
  const OrtApi* api = ort_api();
  OrtEnv* env = nullptr;
  ASSERT_EQ(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "velmora", &env), nullptr);
  OrtSessionOptions* options = nullptr;
  ASSERT_EQ(api->CreateSessionOptions(&options), nullptr);
  const std::string junk = "not a model";
  OrtSession* session = nullptr;
  OrtStatus* s = api->CreateSessionFromArray(env, junk.data(), junk.size(), options, &session);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(api->GetErrorCode(s), ORT_OK);
  EXPECT_GT(std::string(api->GetErrorMessage(s)).size(), 0u);
  api->ReleaseStatus(s);
  api->ReleaseSessionOptions(options);
  api->ReleaseEnv(env);
}

}  // namespace
}  // namespace velmora::engine
