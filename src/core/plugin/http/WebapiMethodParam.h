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
    Value toJson() const override;
    static std::shared_ptr<WebapiMethodParam> fromJson(const Value& map);

    // Fails with "参数必填:" + name when required and without runtime value; then checks the sub-parameters.
    void validate() const;

    bool must;
};

using WebapiMethodParamPtr = std::shared_ptr<WebapiMethodParam>;

} // namespace tarnis
