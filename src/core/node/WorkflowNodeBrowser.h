#pragma once

#include "node/WorkflowNodePlugin.h"
#include "plugin/browser/HtmlContentType.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

// Calls one of the browser plugin's methods, with the settings those need: what a content extraction extracts and
// how long a wait for an element lasts.
class WorkflowNodeBrowser final : public WorkflowNodePlugin {
public:
    static constexpr const char* kTypeKey = "0da8ad53-de98-440e-b035-ae378bd80d47";
    static constexpr std::int64_t kDefaultSeconds = 5;

    explicit WorkflowNodeBrowser(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    // The plugin node's JSON followed by "contentType" and "seconds".
    Value toJson() const override;
    // Fails like a plugin node when the ids do not resolve; an unknown content type fails too.
    static std::shared_ptr<WorkflowNodeBrowser> fromJson(const Value& map);

    // The node's own parameters; each fails when the node has none of that name.
    WorkflowParamPtr url() const;
    WorkflowParamPtr elementPath() const;
    WorkflowParamPtr valueToSet() const;
    WorkflowParamPtr waitAjaxParam() const;
    WorkflowParamPtr outValue() const;

    // The input "waitAjax" as a boolean, false when it holds none.
    bool waitAjax() const;
    // The input "seconds", created when missing (set at run time, integer).
    WorkflowParamPtr secondsParam();
    WorkflowParamPtr inputParamWithName(std::string_view name) const;
    // The types the node editor offers for a read value.
    static std::vector<DataType> availableOutValueType();
    // The address a page-loading node shows on the canvas; nothing for the other methods.
    std::optional<std::string> bodyString() const;

    // A map parameter given a list takes the list's first element.
    void setParamValue(WorkflowParam& param, Value value) override;
    // Calls the method and publishes {output name: data}; a result other than success fails the node with its
    // message.
    QCoro::Task<> childExecute() override;

    HtmlContentType contentType = HtmlContentType::innerHtml;
    std::int64_t seconds = kDefaultSeconds;

private:
    WorkflowParamPtr _required(const WorkflowParamPtr& root, std::string_view name) const;
};

} // namespace tarnis
