#pragma once

#include "plugin/http/WorkflowParamWebapi.h"

namespace tarnis {

// An input parameter of a web API method.
class WebapiMethodParam final : public WorkflowParamWebapi {
public:
    static constexpr const char* kTypeKey = "0347941b-acb0-4202-aaaa-75943ec7e8ed";

    // A new parameter is required; one read without "must" is not.
    WebapiMethodParam(WebParamLocation location, std::string name, DataType valueType, ParamOptions options = {},
        bool must = true);

    std::string typeKey() const override { return kTypeKey; }
    // A secret default is written protected ("secret": true, the default in SecretProtector's form); fails when it
    // cannot be protected, so that it is never written in clear.
    Value toJson() const override;
    // Files without "secret" read as before. A secret default that this user cannot unprotect is absent
    // (`secretUnreadable`) and written back unchanged.
    static std::shared_ptr<WebapiMethodParam> fromJson(const Value& map);

    // Fails with "参数必填:" + name when required and without runtime value; then checks the sub-parameters.
    void validate() const;

    bool must;
    // The default is a credential (a token, a cookie): kept protected at rest, masked on screen and in logs.
    bool secret = false;
    bool secretUnreadable() const { return _unreadableDefault.has_value() && !defaultValue; }

private:
    // The protected form last written or read, with the clear text it stands for: reused while the default is
    // unchanged, so that saving twice writes the same text.
    mutable std::string _protectedFor;
    mutable std::string _protected;
    // The stored text of a secret default that could not be unprotected.
    std::optional<std::string> _unreadableDefault;
};

using WebapiMethodParamPtr = std::shared_ptr<WebapiMethodParam>;

} // namespace tarnis
