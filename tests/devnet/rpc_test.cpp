/*
 * Feeds request lines to an RPC dispatcher and checks its JSON-RPC 2.0 answers. A line is parsed,
 * the handler is found by method name, and its result or exception becomes an answer under the
 * request's id. When nothing is to be answered, handleLine returns an empty value.
 */
#include "devnet/rpc.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar::devnet {
namespace {

// One handler for each way a call can end: a result, an RpcError that keeps its own code, a plain
// Error that becomes code 1, and a JSON access or type exception that becomes -32602.
RpcDispatcher makeDispatcher() {
  RpcDispatcher d;
  d.add("echo", [](const Json& params) { return params; });
  d.add("reject", [](const Json&) -> Json { throw RpcError(1, "bad transaction: why"); });
  d.add("fails", [](const Json&) -> Json { throw Error("Invalid hex"); });
  d.add("typed", [](const Json& params) -> Json { return params.at(0).get<int>() + 1; });
  return d;
}

TEST(RpcDispatcher, AnswersRequestsByTheirId) {
  const RpcDispatcher d = makeDispatcher();
  auto r = d.handleLine(R"({"jsonrpc":"2.0","method":"echo","id":7,"params":[1,"a"]})");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["id"], 7);
  EXPECT_EQ((*r)["result"], Json::parse(R"([1,"a"])"));
  EXPECT_EQ((*r)["jsonrpc"], "2.0");
  // A string id comes back as it was; missing params are an empty list.
  r = d.handleLine(R"({"jsonrpc":"2.0","method":"echo","id":"x"})");
  EXPECT_EQ((*r)["id"], "x");
  EXPECT_EQ((*r)["result"], Json::array());
}

TEST(RpcDispatcher, ErrorObjects) {
  const RpcDispatcher d = makeDispatcher();
  struct Case {
    const char* line;
    int code;
    Json id;
  };
  // The id is returned whenever it could be read, even if the method is missing; after a parse
  // error it is null. In typed, "x" fails the conversion to int and an empty list fails at(0). The
  // byte 0xff is not valid UTF-8, so that line counts as a parse error.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"reject","id":1,"params":[]})", 1, 1},
      {R"({"jsonrpc":"2.0","method":"fails","id":2,"params":[]})", 1, 2},
      {R"({"jsonrpc":"2.0","method":"nope","id":3,"params":[]})", -32601, 3},
      {R"({"jsonrpc":"2.0","method":"echo","id":4,"params":{"a":1}})", -32602, 4},
      {R"({"jsonrpc":"2.0","method":"typed","id":5,"params":["x"]})", -32602, 5},
      {R"({"jsonrpc":"2.0","method":"typed","id":6,"params":[]})", -32602, 6},
      {R"({"jsonrpc":"2.0","id":8,"params":[]})", -32600, 8},
      {R"({"jsonrpc":"2.0","method":"echo","id":8)", -32700, nullptr},
      {R"(42)", -32600, nullptr},
      {R"([])", -32600, nullptr},
      {"{\"method\":\"echo\",\"id\":1,\"params\":[\"\xff\"]}", -32700, nullptr},
  };
  for (const Case& c : cases) {
    auto r = d.handleLine(c.line);
    ASSERT_TRUE(r) << c.line;
    ASSERT_TRUE(r->contains("error")) << c.line;
    EXPECT_EQ((*r)["error"]["code"], c.code) << c.line;
    EXPECT_TRUE((*r)["error"]["message"].is_string()) << c.line;
    EXPECT_EQ((*r)["id"], c.id) << c.line;
  }
  auto r = d.handleLine(R"({"jsonrpc":"2.0","method":"reject","id":1,"params":[]})");
  EXPECT_EQ((*r)["error"]["message"], "bad transaction: why");
}

TEST(RpcDispatcher, NotificationsGetNoAnswer) {
  const RpcDispatcher d = makeDispatcher();
  EXPECT_FALSE(d.handleLine(R"({"jsonrpc":"2.0","method":"echo","params":[]})"));
  // Without an id even an unknown method stays unanswered.
  EXPECT_FALSE(d.handleLine(R"({"jsonrpc":"2.0","method":"nope"})"));
  EXPECT_FALSE(d.handleLine("   \r"));
}

TEST(RpcDispatcher, BatchesAnswerInOrderWithoutNotifications) {
  const RpcDispatcher d = makeDispatcher();
  auto r = d.handleLine(R"([{"jsonrpc":"2.0","method":"echo","id":2,"params":[2]},)"
                        R"({"jsonrpc":"2.0","method":"echo","params":[9]},)"
                        R"({"jsonrpc":"2.0","method":"reject","id":0,"params":[]},)"
                        R"({"jsonrpc":"2.0","method":"echo","id":1,"params":[1]}])");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->is_array());
  // Four requests and three answers: the one without an id is dropped, while id 0 is a real id and
  // is answered. The order is that of the requests, 2, 0, 1, not that of the ids.
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0]["id"], 2);
  EXPECT_EQ((*r)[0]["result"], Json::array({2}));
  EXPECT_EQ((*r)[1]["error"]["code"], 1);
  EXPECT_EQ((*r)[2]["result"], Json::array({1}));
  // A batch of notifications alone gives no answer at all, not an empty array.
  EXPECT_FALSE(d.handleLine(R"([{"jsonrpc":"2.0","method":"echo","params":[]}])"));
}

}  // namespace
}  // namespace pellar::devnet
