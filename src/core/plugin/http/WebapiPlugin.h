#pragma once

#include "plugin/WorkflowPlugin.h"
#include "plugin/http/WebapiEnums.h"
#include "plugin/http/WebapiHeader.h"
#include "plugin/http/WebapiMethod.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnis {

class WebapiPlugin;
using WebapiPluginPtr = std::shared_ptr<WebapiPlugin>;

// One HTTP service defined by the user: a base address, fixed headers and a token sent with every call. The token
// is kept protected in the plugin file; a value that cannot be unprotected (another user's file) is treated as absent
// but written back unchanged, so it is never lost by a save.
class WebapiPlugin final : public WorkflowPlugin {
public:
    static constexpr const char* kTypeKey = "a393dfaf-62c6-4199-b312-c36e841c44ba";

    explicit WebapiPlugin(std::optional<std::string> id = std::nullopt);

    std::string typeKey() const override { return kTypeKey; }
    std::string className() const override { return "WebapiPlugin"; }
    // Fails when the token cannot be protected; a clear token is never written.
    Value toJson() const override;
    static WebapiPluginPtr fromJson(const Value& map);

    // "插件地址必须提供" without an address, then the common checks.
    QCoro::Task<bool> validate() override;
    // A copy with the same id and settings and no methods, for editing.
    WebapiPluginPtr copy() const;
    // Writes the settings (not the methods) into `target`.
    void copyTo(WebapiPlugin& target) const;

    const std::optional<std::string>& authParamValue() const { return _authParamValue; }
    void setAuthParamValue(std::optional<std::string> value);
    // True when the file holds a token that this user cannot unprotect; `authParamValue` is then absent.
    bool authParamValueUnreadable() const { return _unreadable; }
    // Every credential the plugin holds in clear in memory: the token and the secret defaults of its methods'
    // parameters, for masking them wherever text about a call is shown or logged.
    std::vector<std::optional<std::string>> secretValues() const;

    std::optional<std::string> url;
    std::vector<WebapiHeader> header;
    WebapiAuthType authType = WebapiAuthType::token;
    WebParamLocation authParamLocation = WebParamLocation::header;
    std::optional<std::string> authParamName;

private:
    std::optional<std::string> _authParamValue;
    // The protected form of the token as last read or written, reused while the token is unchanged; for an
    // unreadable token, the stored text itself.
    mutable std::string _storedAuthParamValue;
    bool _unreadable = false;
};

} // namespace tarnis
