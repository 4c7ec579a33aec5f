set term png transparent
set output '[% png_fname.replace("'", "''") %]'
[% IF attachment_folder %]
cd '[% attachment_folder.replace("'", "''") %]'
[% END %]
[% gnuplot_script %]
