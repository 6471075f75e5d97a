#pragma once

#include "plugin/http/WebapiEnums.h"
#include "workflow/param/WorkflowParam.h"

namespace tarnis {

// A parameter that says where in an HTTP request it goes. Only its subclass WebapiMethodParam is ever sent.
class WorkflowParamWebapi : public WorkflowParam {
public:
    static constexpr const char* kTypeKey = "b0e15d9e-64ae-4d98-b3dc-b37af5476e5c";

    WorkflowParamWebapi(WebParamLocation location, std::string name, DataType valueType, ParamOptions options = {});

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // The plain parameter's reading plus "location" ("BODY" when missing).
    static std::shared_ptr<WorkflowParamWebapi> fromJson(const Value& map);

    WebParamLocation location;

protected:
    // The options of an already read plain parameter, keeping its id.
    static ParamOptions optionsOf(const WorkflowParam& param);
    // Moves the sub-parameters of `from` (already checked against its type) below `to`.
    static void adoptSubParams(const WorkflowParam& from, WorkflowParam& to);
};

} // namespace tarnis
