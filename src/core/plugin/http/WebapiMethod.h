#pragma once

#include "plugin/PluginMethod.h"
#include "plugin/http/WebapiEnums.h"
#include "plugin/http/WebapiMethodParam.h"

#include <optional>
#include <string>

namespace tarnis {

// A method of a web API plugin: a path below the plugin's address, an HTTP method and a body format. Its inputs are
// WebapiMethodParam objects; its outputs plain parameters describing the decoded response.
class WebapiMethod final : public PluginMethod {
public:
    static constexpr const char* kTypeKey = "1568e476-a014-4f0f-a23c-62bba75e2fab";

    explicit WebapiMethod(std::string pluginId, std::optional<std::string> name = std::nullopt,
        std::optional<std::string> description = std::nullopt, std::optional<std::string> id = std::nullopt);

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "WebapiMethod"; }
    Value toJson() const override;
    static std::shared_ptr<WebapiMethod> fromJson(const Value& map);

    // "请输入路径" without a path, then each input parameter, then the name.
    QCoro::Task<bool> validate() override;
    // Copies everything but the id and plugin id into `target` through a fresh copy of this method.
    void copyTo(WebapiMethod& target) const;
    // Appends a body parameter with an empty name of type string.
    WebapiMethodParamPtr newInputParam();
    // Replaces the output parameters with the structure of a sample response. Fails with "Unsupported array type in
    // rawData" for a list of booleans, nulls or lists, leaving the outputs as they were.
    void constructOutputParams(const Value& rawData);

    std::optional<std::string> url;
    std::optional<ApiRequestMethod> requestMethod;
    HttpRequestContentType contentType = HttpRequestContentType::json;
};

using WebapiMethodPtr = std::shared_ptr<WebapiMethod>;

} // namespace tarnis
