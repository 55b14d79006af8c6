// Which result files a run writes.
#pragma once

struct Output_settings {
    bool budget = false;            // per-watershed budget files
    bool budget_riverflow = false;  // compute the river budget (written with `budget`)
    bool metrics = true;
    bool parameters = true;
    bool toml = true;  // the model written back as "parameters.toml"
    bool states = true;
};
