[% version %]
[% include_header %]
[% score %]
[% include_footer %]
