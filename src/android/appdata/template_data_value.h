// TemplateData as the template engine's value: records with exactly the record's field names and
// nesting (taken from the records' declarations in template_data.h), lists for the item lists, so
// ".Colors.LightPrimary" and "$item.Route" resolve and any other name fails the render.
//
// The value borrows the record's texts without copying them: keep the record alive and unchanged
// while the value (or a copy of it) is in use.
//
// Thread safety: ToValue may be called from any number of threads; the value is immutable.
#pragma once

#include "android/appdata/template_data.h"
#include "template_engine/value.h"

namespace zarvel::android::appdata {

template_engine::Value ToValue(const TemplateData& data);

}  // namespace zarvel::android::appdata
